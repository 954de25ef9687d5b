#pragma once
// The push client's id as the log-in's binding request sends it: empty while the push client has
// none yet (the dashboard sends the binding again when the id arrives).
#include <string>

std::string loginPushClientId();
