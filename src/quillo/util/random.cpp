/*
 * Draws pseudo-random numbers by subtracting two entries of a lag table modulo 1,000,000,000 and
 * passing each result through a shuffle table. Both tables and their indexes live in the global
 * RngState, so seeding must come before the first draw, and equal seed texts give equal sequences.
 */
#include "util/random.h"

#include <cstdio>
#include <cstring>

#include "pc/program/crt.h"

RngStateRecord RngState;

namespace {
constexpr int32_t kModulus = 1'000'000'000;
constexpr int32_t kSeedMultiplier = 8'171'717;
constexpr int32_t kSeedStep = 997;
constexpr int kEntries = 97;
constexpr int kLagEntries = 55;
constexpr int kShuffleBase = 56;
constexpr int kShuffleSlots = 42;
constexpr int kSeedRounds = 997;
}  // namespace

void rng_seed_from_text(const char* seed) {
    // The seed repeated to fill characters 1 to 97.
    char seed_text[kEntries + 2];
    size_t length = std::strlen(seed);
    // An empty seed fills with zeros, which avoids a remainder by zero. Index 0 is filled but not
    // used: with "abc", entry 1 comes from 'b' and entry 3 from 'a'.
    for (int i = 0; i <= kEntries; ++i) seed_text[i] = length ? seed[static_cast<size_t>(i) % length] : 0;
    for (int i = 1; i <= kEntries; ++i) {
        auto c = static_cast<uint32_t>(static_cast<uint8_t>(seed_text[i]));
        // Unsigned arithmetic; the largest result, 255 * 8,171,717 + 97 * 997, still fits int32_t.
        RngState.entries[i] =
            static_cast<int32_t>(c * kSeedMultiplier + static_cast<uint32_t>(i) * kSeedStep);
    }
    int n = kEntries;
    int j = 12;
    for (int round = 0; round < kSeedRounds; ++round) {
        int32_t value = RngState.entries[n] - RngState.entries[j];
        if (value < 0) value += kModulus;
        RngState.entries[n] = value;
        n = n == 1 ? kEntries : n - 1;
        j = j == 1 ? kEntries : j - 1;
    }
    RngState.replace_index = kLagEntries;
    RngState.subtract_index = 24;
    RngState.shuffle_pick = 77;
}

void rng_seed() {
    char date[9];
    char time_of_day[9];
    crt::strdate(date);
    crt::strtime(time_of_day);
    crt::time_t now = crt::time(nullptr);
    // Seconds, the ctime text, the time of day, the date: 50 or 51 characters.
    char seed[96];
    std::snprintf(seed, sizeof seed, "%ld%s%s%s", static_cast<long>(now), crt::ctime(&now), time_of_day,
                  date);
    rng_seed_from_text(seed);
}

int32_t rng_next() {
    int32_t value = RngState.entries[RngState.replace_index] - RngState.entries[RngState.subtract_index];
    if (value < 0) value += kModulus;
    RngState.entries[RngState.replace_index] = value;
    RngState.replace_index = RngState.replace_index <= 1 ? kLagEntries : RngState.replace_index - 1;
    RngState.subtract_index = RngState.subtract_index <= 1 ? kLagEntries : RngState.subtract_index - 1;
    // The previous output picks the slot: after seeding, 77 % 42 = 35 gives slot 91. Its old value
    // is returned and the new one waits there.
    int slot = kShuffleBase + static_cast<int>(RngState.shuffle_pick % kShuffleSlots);
    RngState.shuffle_pick = RngState.entries[slot];
    RngState.entries[slot] = value;
    return RngState.shuffle_pick;
}

int16_t rng_range(int16_t lo, int16_t hi) {
    // A span above 32767 would wrap here, and zero would divide by zero. For 1 to 6, a draw of 13
    // gives 1 + 13 % 6 = 2.
    auto span = static_cast<int32_t>(static_cast<int16_t>(hi - lo + 1));
    return static_cast<int16_t>(lo + rng_next() % span);
}
