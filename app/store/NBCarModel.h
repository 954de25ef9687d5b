#pragma once
// The chosen vehicle. A new one is empty: every field none.
//
// carDeviceName is the "deviceName" of the chosen vehicle-list entry and decides which
// purifier is connected; carType is the service-card type code of that vehicle. The other six
// are declared for in-car display values and stay none.
#include <optional>
#include <string>

#include "app/store/NBBaseDataModel.h"

class NBCarModel : public NBBaseDataModel {
public:
    std::optional<std::string> carDeviceName;
    std::optional<std::string> carNumber;
    std::optional<std::string> carType;
    std::optional<std::string> carInAirTypeString;
    std::optional<std::string> carInModeTypeString;
    std::optional<std::string> carInSecondString;
    std::optional<std::string> pm25String;
    std::optional<std::string> co2String;
};
