/*
 * Answers the header's null-safe read by passing the lookup straight to kit::lookup.
 */
#include "app/store/NotNullDictionary.h"

const kit::Value* NotNullDictionary::objectForKeyOrNil(const kit::Value& dictionary,
                                                       std::string_view key) {
    return kit::lookup(dictionary, key);
}
