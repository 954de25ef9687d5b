# Tests of the purifier link.
nb_add_test(test_device_link
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TWBLETransferTest.cpp
  LIBS nb_device_link
)
