/*
 * Sets the speaker's pitch by loading a divisor into the timer, then opens and closes the speaker
 * gate around a wait.
 */
#include "util/tone.h"

#include "console/output.h"
#include "pc/program/dos.h"

namespace {
constexpr uint16_t kTimerControlPort = 0x43;
constexpr uint16_t kTimerChannel2Port = 0x42;
constexpr uint16_t kSpeakerPort = 0x61;
constexpr uint8_t kChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3, binary
constexpr uint32_t kTimerHz = 1'193'180;
constexpr uint8_t kSpeakerGateBits = 0x03;  // timer 2 gate and speaker data
}  // namespace

void tone(uint16_t freq) {
    outportb(kTimerControlPort, kChannel2SquareWave);
    // freq must be at least 19 for the divisor to fit 16 bits; 440 gives 2711, sent as 0x97, then
    // 0x0A.
    auto divisor = static_cast<uint16_t>(kTimerHz / freq);
    outportb(kTimerChannel2Port, static_cast<uint8_t>(divisor & 0xFF));
    outportb(kTimerChannel2Port, static_cast<uint8_t>(divisor >> 8));
}

void beep(uint16_t freq, uint16_t ticks) {
    tone(freq);
    // Read back first, so the port's other bits keep their state.
    outportb(kSpeakerPort, static_cast<uint8_t>(inportb(kSpeakerPort) | kSpeakerGateBits));
    tick_delay(ticks);
    outportb(kSpeakerPort, static_cast<uint8_t>(inportb(kSpeakerPort) & ~kSpeakerGateBits));
}
