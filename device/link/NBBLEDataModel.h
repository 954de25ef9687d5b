#pragma once
// The four driving modes of the purifier: number (0..3), code ("L1".."L4") and the
// localized label, with conversions between them. Class-level operations only.
#include "device/link/NBBaseBLEDModel.h"

#include <optional>
#include <string>
#include <string_view>

class NBBLEDataModel : public NBBaseBLEDModel {
public:
    // The answer for a text that names no mode.
    static constexpr int kNoMode = 999;

    // The localized label of mode 0..3; the empty text for any other number (no lookup).
    static std::string selectDeviceModeLableStringWithTypeInt(int number);

    // "L1".."L4" for 0..3; the empty text otherwise.
    static std::string selectDeviceModeStringWithTypeInt(int number);

    // 0..3 for exactly "L1".."L4"; 999 for anything else, the empty text and no text included.
    static int selectDeviceModeTypeWithModeString(std::optional<std::string_view> code);

    // A code gives its localized label; a localized label gives its code; anything else
    // (no text included) gives the empty text. The code direction is tried first.
    static std::string converDeviceModeStringToAnotherString(std::optional<std::string_view> text);
};
