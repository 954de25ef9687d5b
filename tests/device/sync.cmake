# Tests of the dashboard's vehicle and service-card sync. The dashboard's pictures are written
# into this build folder (sync-*.png).
nb_add_test(test_device_sync
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HomeViewControllerSyncTest.cpp
  LIBS nb_device_session sim_purifier sim_server kit_render
)
nb_test_output(test_device_sync)
