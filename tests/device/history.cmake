# Tests of the particle-count history screen and its scrolling line graph. The screen's picture
# is written into this build folder (history.png).
nb_add_test(test_device_history
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KDLineGraphViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ViewController1Test.cpp
  LIBS nb_device_history sim_server kit_render
)
nb_test_output(test_device_history)
