# Tests of the message centre. Its pictures are written into this build folder
# (messages-system.png, messages-notices.png, messages-empty.png, messages-refused.png).
nb_add_test(test_account_messages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MessageCentreTest.cpp
  LIBS nb_account_messages sim_server kit_render
)
nb_test_output(test_account_messages)
