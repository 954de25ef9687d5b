#include "account/login/LoginPushClientId.h"

// The push client is not part of the app yet: no id so far.
std::string loginPushClientId() { return {}; }
