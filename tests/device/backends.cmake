# The link's and the dashboard's main road over each radio backend: the simulated radio, and the
# BlueZ backend over the stand-in BlueZ on a private bus.
nb_add_test(test_device_backends
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LinkBackendTableTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DashboardBackendTableTest.cpp
  LIBS nb_device_session kit_ble_bluez nb_sim_bluez sim_purifier kit_render
)
