#pragma once
// The push client's id for this installation (the app delegate's clientId): none until the push
// client has registered. The app delegate sets it and then posts "regsetCID"; the dashboard and
// the log-in screen read it to bind it to the user. Main thread.
#include <optional>
#include <string>

std::optional<std::string> pushClientId();
void setPushClientId(std::optional<std::string> clientId);
