/*
 * Draws from a Mersenne Twister, locking one mutex around every reseed and draw.
 */
#include "kit/core/Random.h"

namespace kit {

Random& Random::shared() {
    // Built once, on the first call, from a random_device seed.
    static Random random;
    return random;
}

Random::Random() : engine_(std::random_device{}()) {}

Random::Random(std::uint32_t seed) : engine_(seed) {}

void Random::seed(std::uint32_t seed) {
    std::lock_guard lock(mutex_);
    engine_.seed(seed);
}

std::uint32_t Random::nextUInt32() {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(engine_());
}

}  // namespace kit
