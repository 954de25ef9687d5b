# The local store, the session model and saved log-in, utilities, position and local notices.
add_library(nb_app_store STATIC
  BXKeychain.cpp
  DB.cpp
  NBBaseDataModel.cpp
  NBCarModel.cpp
  NBUserModel.cpp
  NotNullDictionary.cpp
  NuBrisa.cpp
  NuBrisaText.cpp
  Tools.cpp
  ToolsSystem.cpp
  TWLocalNotification.cpp
  userMapLoactionModel.cpp
)
target_link_libraries(nb_app_store PUBLIC nb_app_base kit_services PkgConfig::SQLITE3 PkgConfig::LIBCRYPTO)
target_link_libraries(nb_app INTERFACE nb_app_store)
