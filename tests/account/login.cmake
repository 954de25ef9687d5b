# Tests of the log-in, password recovery and password change screens. Their pictures are written
# into this build folder (login.png, forgot-password.png, change-password.png).
nb_add_test(test_account_login
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LoginViewControllerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PasswordScreensTest.cpp
  LIBS nb_account_login sim_server kit_render
)
nb_test_output(test_account_login)
