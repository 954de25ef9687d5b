/*
 * Converts between mode numbers, codes and localized labels using one table, kDeviceModes, whose
 * index is the mode number. Each number lookup checks the range first. The label-to-code direction
 * localizes every entry's label and compares it with the given text.
 */
#include "device/link/NBBLEDataModel.h"

#include "app/Localization.h"

#include <array>

namespace {

struct DeviceMode {
    std::string_view code;
    std::string_view labelKey;
};

// Indexed by mode number.
constexpr std::array<DeviceMode, 4> kDeviceModes{{
    {"L1", "Fuel"},
    {"L2", "Standard"},
    {"L3", "Comfortable"},
    {"L4", "Eutrophic"},
}};

// Guards every index into kDeviceModes. Negative numbers and 4 or more fail, so for example 999
// (kNoMode) yields the empty text.
bool isModeNumber(int number) { return number >= 0 && number < static_cast<int>(kDeviceModes.size()); }

}  // namespace

std::string NBBLEDataModel::selectDeviceModeLableStringWithTypeInt(int number) {
    if (!isModeNumber(number)) return {};
    return NBLocalizedString(kDeviceModes[static_cast<size_t>(number)].labelKey);
}

std::string NBBLEDataModel::selectDeviceModeStringWithTypeInt(int number) {
    if (!isModeNumber(number)) return {};
    return std::string(kDeviceModes[static_cast<size_t>(number)].code);
}

int NBBLEDataModel::selectDeviceModeTypeWithModeString(std::optional<std::string_view> code) {
    if (!code) return kNoMode;
    for (size_t i = 0; i < kDeviceModes.size(); ++i) {
        if (*code == kDeviceModes[i].code) return static_cast<int>(i);
    }
    return kNoMode;
}

std::string NBBLEDataModel::converDeviceModeStringToAnotherString(std::optional<std::string_view> text) {
    if (!text) return {};
    int number = selectDeviceModeTypeWithModeString(text);
    // A code such as "L2" returns its localized label here. Labels are localized and compared only
    // when no code matched.
    if (number != kNoMode) return selectDeviceModeLableStringWithTypeInt(number);
    for (size_t i = 0; i < kDeviceModes.size(); ++i) {
        if (*text == NBLocalizedString(kDeviceModes[i].labelKey)) return std::string(kDeviceModes[i].code);
    }
    return {};
}
