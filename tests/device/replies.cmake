# Tests of the dashboard's reply parser and in-car figures.
nb_add_test(test_device_replies
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HomeViewControllerRepliesTest.cpp
  LIBS nb_device_session sim_purifier
)
