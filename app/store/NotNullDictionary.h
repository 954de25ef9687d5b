#pragma once
// Null-safe reads of dictionary values (server replies and property lists).
#include <string_view>

#include "kit/core/Value.h"

class NotNullDictionary {
public:
    NotNullDictionary() = delete;

    // The value under `key`, or nullptr when `dictionary` is not a dictionary, has no such key,
    // or holds the JSON null there.
    static const kit::Value* objectForKeyOrNil(const kit::Value& dictionary, std::string_view key);
};
