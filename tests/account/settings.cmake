# Tests of the settings screen and its log-out, the help and about pages and the update check.
# Their pictures are written into this build folder (settings.png, about.png, help.png,
# update-offer.png, logout-confirmation.png, logout-login-screen.png).
nb_add_test(test_account_settings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SettingsScreenTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogOutTest.cpp
  LIBS nb_account_settings nb_account_login sim_server sim_purifier kit_render
)
nb_test_output(test_account_settings)
