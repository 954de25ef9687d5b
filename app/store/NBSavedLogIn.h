#pragma once
// The one test of whether a log-in is saved on this phone, asked by the application at start-up
// and by the dashboard each time it comes on screen. It fails closed: only a keychain record
// that is a dictionary whose name and password entries are both texts, for a name the local
// store holds a user row of, counts; anything else (no record, a null or a number or a list
// where a text belongs, an error on the way) is no saved log-in, and the user is asked to log in.
// A record a log-out of this run could not remove counts as none until the next log-in.
#include <optional>

#include "app/store/NuBrisa.h"

class NBSavedLogIn {
public:
    NBSavedLogIn() = delete;

    // The keychain record of the saved log-in and its two entries.
    static constexpr const char* kRecordKey = "com.tarnwell.app.usernamepassword";
    static constexpr const char* kNameKey = "com.tarnwell.app.username";
    static constexpr const char* kPasswordKey = "com.tarnwell.app.password";

    // The store's user row of the saved log-in; none when no log-in counts as saved.
    static std::optional<NuBrisa> userRow();
};
