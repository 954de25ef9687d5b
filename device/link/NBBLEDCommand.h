#pragma once
// The app's built-in purifier command texts. Each command starts with ">" and ends with "!".
// The dashboard's dialogue takes its texts from the "ControlData" and "ModeInfo" resources
// instead; these stay for the places that want the fixed forms.
#include "kit/core/Value.h"

#include <string>

class NBBLEDCommand {
public:
    static std::string sendBLEAQI();         // ">Get-AQI!"
    static std::string sendBLEStopType();    // ">SysCon!"
    static std::string sendBLEStopWork();    // ">Set-DisCtr!"
    static std::string sendBLEStartWork();   // ">Set-EnCtr!"
    static std::string sendBLEPMCWorkTime(); // ">Get-PMCTime!"
    static std::string sendBLEWorkStats();   // ">Get-Status!"

    // ">Set-AQI:a,b,c!" with each value in its "%@" text form.
    static std::string sendBLESetAQI_OutSideTime_insideRunTime(const kit::Value& aqi, const kit::Value& outSideTime,
                                                               const kit::Value& insideRunTime);
};
