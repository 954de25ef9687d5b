# Tests of the dashboard's device session.
nb_add_test(test_device_session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/HomeViewControllerDeviceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HomeViewControllerScreenTest.cpp
  LIBS nb_device_session sim_purifier kit_render
)
