# Start-up and event routing: the application delegate, the storyboard "Main", the payment
# provider's signature scheme and result parser (keys made at test time).
nb_add_test(test_app_startup
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/AppDelegateTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RSASHA1SignatureTest.cpp
  LIBS nb_app_startup sim_payment
)
