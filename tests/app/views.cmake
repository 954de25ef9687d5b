# Drawing operations, view helpers, the rotating round view, the first-run guide and the server
# client's wait-alert variant (against the stand-in server over loopback).
nb_add_test(test_app_views
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/QJQuartzTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RotatingRoundViewTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ToolsViewsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/TWNetWorkWaitAlertTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/UserGuideViewControllerTest.cpp
  LIBS nb_app_views nb_app_net sim_server
)
# The wait alert is drawn into this build folder (wait-alert-login.png).
nb_test_output(test_app_views)
# The thumbnail test decodes the JPEG it wrote.
pkg_check_modules(NB_JPEG_APP_TEST REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(test_app_views PRIVATE PkgConfig::NB_JPEG_APP_TEST)
