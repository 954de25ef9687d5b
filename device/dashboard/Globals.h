#pragma once
// The process-wide state shared by the dashboard, its menus and the account screens. Each is
// touched on the main thread only.
#include <optional>
#include <string>

#include "kit/core/Value.h"

// The purifier's intelligent control is on, as last reported.
extern bool isControlOpen;
// The driving mode in force, 0..3, or 999 for none.
extern int modeType;
// The passenger code written into instructions: the text "1" or "2", or the number the right
// menu posted (kept as the value it came as).
extern kit::Value peoplesStr;
// The passenger code the purifier reported, 0 for none.
extern int peopleInt;
// The "message" of the chosen vehicle's stored service record; "1" or "2" is an active service.
extern std::optional<std::string> cardMessage;
// Index "0".."5" of the outdoor level word.
extern std::optional<std::string> qualityIndexStr;
// The AQI handed to the inner/outer-air instruction; nothing sets it, so none.
extern kit::Value aqiValue;
// The in-car level word last chosen.
extern std::optional<std::string> levelText;
// Card-type code text to card name.
extern kit::Value cardTypeNames;

// For tests: every variable above back to its value at launch.
void resetGlobalsForTesting();
