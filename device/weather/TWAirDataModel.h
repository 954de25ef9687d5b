#pragma once
// Levels of an outdoor PM0.3 particle count.
#include <string_view>

class TWAirDataModel {
public:
    // The leading integer of `text`: below 0 gives 0, below 100000 gives 1, 100000 to 249999
    // gives 2, 250000 and more gives 3.
    static int getPM03LevelWithPM03String(std::string_view text);
};
