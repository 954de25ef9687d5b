# Tests of the service-card centre, the recharge centre and the orders. Their pictures are written
# into this build folder (charges-centre.png, recharge-centre-*.png, orders-*.png,
# paid-order-details.png).
nb_add_test(test_account_cards
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ChargesCenterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoucherCenterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrdersTest.cpp
  LIBS nb_account_cards sim_server kit_render
)
nb_test_output(test_account_cards)
