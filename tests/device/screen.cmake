# Tests of the dashboard as a screen, against the stand-in server (weather) and the simulated
# purifier. Its pictures go to dashboard-png/ in this folder.
nb_add_test(test_device_screen
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DashboardScreenTest.cpp
  LIBS nb_device_session nb_device_menus nb_device_history nb_account_login sim_purifier sim_server kit_render
)
target_compile_definitions(test_device_screen PRIVATE
  DASHBOARD_PNG_DIR="${CMAKE_CURRENT_BINARY_DIR}/dashboard-png")
