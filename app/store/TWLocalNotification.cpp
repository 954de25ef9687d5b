/*
 * Cancels the app's notices, refills the notifier's one kept notification with the sound and text,
 * and presents it at once.
 */
#include "app/store/TWLocalNotification.h"

TWLocalNotification::TWLocalNotification() = default;

void TWLocalNotification::sendLocalNotification(std::string_view text) {
    auto& center = kit::LocalNotificationCenter::shared();
    center.cancelAll();
    localNotification_.soundName = "msg.wav";
    localNotification_.alertBody = std::string(text);
    // Cleared on each send, since the notification is reused.
    localNotification_.userInfo = nullptr;
    center.presentNow(localNotification_);
}
