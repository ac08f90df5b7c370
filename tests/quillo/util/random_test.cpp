// The random generator: fixed sequences from a fixed seed, worked out apart
// from the code by tests/data/rng_reference.py.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_host.h"
#include "util/random.h"

namespace quillo_test {
namespace {

// Checks the generator through its one shared state, RngState, which seeding fills and each draw
// works on. Seeds given as text make the draws repeatable, so they can be compared with fixed
// numbers; rng_seed takes its seed from the clock and so needs a TestMachine first.
TEST(Random, FixedSeedTextGivesTheReferenceSequence) {
    struct SequenceCase {
        const char* seed;
        int32_t draws[5];
    } cases[] = {
        {"1797949800Tue Dec 22 14:30:00 2026\n14:30:0012/22/26",
         {136304188, 972335952, 857824214, 925014426, 766955493}},
        {"QUILLO", {261002714, 842818942, 605527427, 154638167, 172903725}},
    };
    for (const SequenceCase& c : cases) {
        // The second text is seeded after five draws from the first, so its sequence also shows
        // that seeding leaves nothing of the old state behind.
        rng_seed_from_text(c.seed);
        for (int32_t expected : c.draws) EXPECT_EQ(rng_next(), expected) << c.seed;
    }
}

TEST(Random, FirstCharacterOfTheSeedTextHasNoEffect) {
    // Long enough that the text is not repeated within characters 1 to 97.
    std::string rest(100, 'r');
    rng_seed_from_text(("X" + rest).c_str());
    // A copy, since the next seeding overwrites RngState.
    RngStateRecord first = RngState;
    rng_seed_from_text(("Y" + rest).c_str());
    EXPECT_EQ(std::memcmp(first.entries, RngState.entries, sizeof first.entries), 0);
}

TEST(Random, DrawsStayBelowOneThousandMillion) {
    TestMachine pc;
    rng_seed();
    for (int i = 0; i < 100000; ++i) {
        int32_t value = rng_next();
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 1'000'000'000);
    }
}

TEST(Random, SeedsFromTheClockDifferEachSecond) {
    TestMachine pc;
    rng_seed();
    RngStateRecord first = RngState;
    pc.clock.advance_ns(pc::kNanosPerSecond);
    rng_seed();
    EXPECT_NE(std::memcmp(first.entries, RngState.entries, sizeof first.entries), 0);
}

TEST(Random, RangeStaysWithinItsBounds) {
    rng_seed_from_text("range");
    // With both bounds equal, a width taken as high minus low would be 0; it has to count as one
    // value.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(rng_range(7, 7), 7);
    bool seen_low = false;
    bool seen_high = false;
    for (int i = 0; i < 10000; ++i) {
        int16_t value = rng_range(-3, 3);
        ASSERT_GE(value, -3);
        ASSERT_LE(value, 3);
        seen_low |= value == -3;
        seen_high |= value == 3;
    }
    // Both bounds belong to the range. The seed is fixed, so this cannot pass on one run and fail
    // on the next.
    EXPECT_TRUE(seen_low && seen_high);
}

}  // namespace
}  // namespace quillo_test
