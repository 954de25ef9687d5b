/*
 * Buckets a text's leading integer into PM0.3 levels 0 to 3; for example "120000" gives 2.
 */
#include "device/weather/TWAirDataModel.h"

#include "kit/core/Value.h"

int TWAirDataModel::getPM03LevelWithPM03String(std::string_view text) {
    const long long count = kit::leadingLongLong(text);
    if (count < 0) return 0;
    if (count < 100000) return 1;
    if (count < 250000) return 2;
    return 3;
}
