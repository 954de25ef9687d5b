# The purifier link over Bluetooth LE.
add_library(nb_device_link STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TWBLETransfer.cpp
)
target_link_libraries(nb_device_link PUBLIC nb_device nb_app kit_ble kit_services)
