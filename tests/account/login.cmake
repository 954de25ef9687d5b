# Tests of the log-in, password recovery and password change screens. Their pictures are written
# into this build folder (login.png, forgot-password.png, change-password.png).
nb_add_test(test_account_login
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LoginViewControllerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PasswordScreensTest.cpp
  LIBS nb_account_login sim_server kit_render
)
nb_test_output(test_account_login)

# The password recovery with the saved log-in in gnome-keyring on a private session bus.
pkg_check_modules(NB_TEST_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
nb_add_test(test_account_login_keyring
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PasswordResetKeyringTest.cpp
  LIBS nb_account_login sim_server kit_render kit_dbus PkgConfig::NB_TEST_LIBSECRET
)
nb_test_output(test_account_login_keyring)
