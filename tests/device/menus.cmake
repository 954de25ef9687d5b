# Tests of the dashboard's side menus, with the device session and the simulated purifier.
nb_add_test(test_device_menus
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MenusTest.cpp
  LIBS nb_device_menus sim_purifier kit_render
)
target_compile_definitions(test_device_menus PRIVATE
  NB_MENUS_PNG_DIR="${CMAKE_CURRENT_BINARY_DIR}/menus-png")
