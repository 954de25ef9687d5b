# The payment provider's signature scheme and result parser (keys made at test time).
nb_add_test(test_app_pay
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/RSASHA1SignatureTest.cpp
  LIBS nb_app_pay sim_payment
)
