# The dashboard's device session: the dialogue with the purifier and the in-car figures.
add_library(nb_device_session STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HomeViewController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HomeViewController+Device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HomeViewController+Replies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TWWeatherData.cpp
)
target_link_libraries(nb_device_session PUBLIC nb_device nb_device_link nb_app kit_ui kit_services)
