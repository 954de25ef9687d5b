#pragma once
// A small source of random numbers (std::mt19937) that tests can seed.
//
// shared() is the process-wide source the app draws from (where the platform would call
// arc4random); it starts from a non-deterministic seed, and a test that needs repeatable numbers
// seeds it first. All operations are safe from any thread.
#include <cstdint>
#include <mutex>
#include <random>

namespace kit {

class Random {
public:
    static Random& shared();

    // Seeded from std::random_device.
    Random();
    explicit Random(std::uint32_t seed);

    void seed(std::uint32_t seed);
    // A uniform number over the whole 32-bit range.
    std::uint32_t nextUInt32();

private:
    std::mutex mutex_;
    std::mt19937 engine_;
};

}  // namespace kit
