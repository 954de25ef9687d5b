/*
 * Defines the dashboard's shared globals at their launch values, and a reset that restores those
 * same values.
 */
#include "device/dashboard/Globals.h"

bool isControlOpen = false;
int modeType = 999;
kit::Value peoplesStr;
int peopleInt = 0;
std::optional<std::string> cardMessage;
std::optional<std::string> qualityIndexStr;
kit::Value aqiValue;
std::optional<std::string> levelText;
kit::Value cardTypeNames = kit::Value::object();

// Each value must match its initializer above, so a test starts exactly as at launch.
void resetGlobalsForTesting() {
    isControlOpen = false;
    modeType = 999;
    peoplesStr = nullptr;
    peopleInt = 0;
    cardMessage.reset();
    qualityIndexStr.reset();
    aqiValue = nullptr;
    levelText.reset();
    cardTypeNames = kit::Value::object();
}
