#pragma once
// Shows a notice to the user at once, with the sound "msg.wav", through the app's local
// notifications. Showing one first cancels every other notice of the app, so at most one is on
// screen. Each notifier reuses its one notification; use a notifier from one place at a time
// (any thread).
#include <string_view>

#include "kit/services/LocalNotificationCenter.h"

class TWLocalNotification {
public:
    TWLocalNotification();

    void sendLocalNotification(std::string_view text);

private:
    kit::LocalNotification localNotification_;
};
