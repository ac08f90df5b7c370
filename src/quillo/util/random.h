// A subtractive random generator with a shuffle table, seeded from the clock
// at every start of the door.
#pragma once

#include <cstdint>

struct RngStateRecord {
    int32_t entries[98];  // 1 to 55 the lag table, 56 to 97 the shuffle table; 0 unused
    int32_t replace_index;
    int32_t subtract_index;
    int32_t shuffle_pick;
};

extern RngStateRecord RngState;

void rng_seed();
// 0 to 999,999,999.
int32_t rng_next();
// lo to hi inclusive; lo <= hi and hi - lo + 1 <= 32767.
int16_t rng_range(int16_t lo, int16_t hi);
// Seeds from a given seed text (characters 1 to 97 of its repetition).
void rng_seed_from_text(const char* seed_text);
