#pragma once
// User-visible texts come from the app's strings table "Localization".
#include <string>
#include <string_view>

// The text of `key` in "Localization"; the key itself when the table lacks it.
std::string NBLocalizedString(std::string_view key);
