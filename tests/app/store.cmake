nb_add_test(test_app_store
  SOURCES
    BXKeychainTest.cpp
    DBTest.cpp
    LocationTest.cpp
    NBUserModelTest.cpp
    NuBrisaTest.cpp
    ToolsTest.cpp
    TWLocalNotificationTest.cpp
  LIBS nb_app_store
)
