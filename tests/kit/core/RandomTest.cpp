#include "kit/core/Random.h"

#include <gtest/gtest.h>

#include <vector>

namespace kit {
namespace {

std::vector<std::uint32_t> draw(Random& random, int count) {
    std::vector<std::uint32_t> numbers;
    for (int i = 0; i < count; ++i) numbers.push_back(random.nextUInt32());
    return numbers;
}

TEST(Random, SeedingRepeatsTheSequence) {
    Random a(7);
    Random b(7);
    EXPECT_EQ(draw(a, 5), draw(b, 5));

    // std::mt19937's first output for the seed 5489 is fixed by the standard.
    Random::shared().seed(5489);
    EXPECT_EQ(Random::shared().nextUInt32(), 3499211612u);
    Random::shared().seed(5489);
    EXPECT_EQ(Random::shared().nextUInt32(), 3499211612u);
}

}  // namespace
}  // namespace kit
