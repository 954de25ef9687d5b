# Drawing operations, view helpers, the rotating round view and the first-run guide.
nb_add_test(test_app_views
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/QJQuartzTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RotatingRoundViewTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ToolsViewsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/UserGuideViewControllerTest.cpp
  LIBS nb_app_views
)
# The thumbnail test decodes the JPEG it wrote.
pkg_check_modules(NB_JPEG_APP_TEST REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(test_app_views PRIVATE PkgConfig::NB_JPEG_APP_TEST)
