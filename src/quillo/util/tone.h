// PC-speaker tones through timer channel 2 and the speaker gate.
#pragma once

#include <cstdint>

// Programs the speaker's pitch; does not switch the speaker on.
void tone(uint16_t freq);
// Sounds freq for the given number of clock ticks, then silences the speaker.
void beep(uint16_t freq, uint16_t ticks);
