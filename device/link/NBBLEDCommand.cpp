/*
 * Builds the fixed command texts sent to the purifier; each call returns a new string and shares
 * no state, so the calls can be made in any order.
 */
#include "device/link/NBBLEDCommand.h"

std::string NBBLEDCommand::sendBLEAQI() { return ">Get-AQI!"; }
std::string NBBLEDCommand::sendBLEStopType() { return ">SysCon!"; }
std::string NBBLEDCommand::sendBLEStopWork() { return ">Set-DisCtr!"; }
std::string NBBLEDCommand::sendBLEStartWork() { return ">Set-EnCtr!"; }
std::string NBBLEDCommand::sendBLEPMCWorkTime() { return ">Get-PMCTime!"; }
std::string NBBLEDCommand::sendBLEWorkStats() { return ">Get-Status!"; }

std::string NBBLEDCommand::sendBLESetAQI_OutSideTime_insideRunTime(const kit::Value& aqi,
                                                                   const kit::Value& outSideTime,
                                                                   const kit::Value& insideRunTime) {
    // The three values are joined by commas with no spaces: if they describe as "50", "10" and
    // "20", the result is ">Set-AQI:50,10,20!".
    return ">Set-AQI:" + kit::describe(aqi) + "," + kit::describe(outSideTime) + "," + kit::describe(insideRunTime) +
           "!";
}
