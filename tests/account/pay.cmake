# Tests of the purchase and payment screens, the payment through the simulated provider and the
# merchant's side of it (order text, signature, result check; keys made at test time). The
# screens' pictures are written into this build folder (pay-*.png).
nb_add_test(test_account_pay
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ProviderOrderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PurchaseRoadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OpenOrderRoadTest.cpp
  LIBS nb_account_pay nb_app_startup sim_server sim_payment kit_render
)
nb_test_output(test_account_pay)
