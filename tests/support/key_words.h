// BIOS key words (scan code in the high byte, ASCII in the low byte, as int
// 16h returns them) of the keys tests name, so that an expected key reads as
// the key and not as a number.
#pragma once

#include <cstdint>

namespace quillo_test::bios_key {

// An extended key: a scan code and no ASCII byte.
constexpr uint16_t extended(uint8_t scan) {
    return static_cast<uint16_t>(scan << 8);
}

constexpr uint16_t kF1 = extended(0x3B), kF2 = extended(0x3C), kF3 = extended(0x3D), kF4 = extended(0x3E),
                   kF5 = extended(0x3F), kF6 = extended(0x40), kF7 = extended(0x41), kF8 = extended(0x42),
                   kF9 = extended(0x43), kF10 = extended(0x44), kF11 = extended(0x85), kF12 = extended(0x86);
constexpr uint16_t kShiftF1 = extended(0x54), kShiftF3 = extended(0x56), kShiftF5 = extended(0x58),
                   kShiftF10 = extended(0x5D);
constexpr uint16_t kCtrlF1 = extended(0x5E), kCtrlF6 = extended(0x63), kCtrlF10 = extended(0x67),
                   kCtrlF11 = extended(0x89);
constexpr uint16_t kAltF1 = extended(0x68), kAltF4 = extended(0x6B), kAltF10 = extended(0x71),
                   kAltF12 = extended(0x8C);

constexpr uint16_t kHome = extended(0x47), kUp = extended(0x48), kPgUp = extended(0x49),
                   kLeft = extended(0x4B), kCenter = extended(0x4C), kRight = extended(0x4D),
                   kEnd = extended(0x4F), kDown = extended(0x50), kPgDn = extended(0x51),
                   kIns = extended(0x52), kDel = extended(0x53);
constexpr uint16_t kCtrlLeft = extended(0x73), kCtrlHome = extended(0x77), kCtrlPgUp = extended(0x84),
                   kCtrlUp = extended(0x8D), kCtrlDel = extended(0x93);
constexpr uint16_t kAltUp = extended(0x98), kAltRight = extended(0x9D), kAltPgDn = extended(0xA1),
                   kAltDel = extended(0xA3);

constexpr uint16_t kShiftTab = extended(0x0F);
constexpr uint16_t kAltA = extended(0x1E), kAltX = extended(0x2D), kAlt1 = extended(0x78),
                   kAlt9 = extended(0x80), kAlt0 = extended(0x81), kAltMinus = extended(0x82),
                   kAltEquals = extended(0x83), kAltLeftBracket = extended(0x1A),
                   kAltBackspace = extended(0x0E), kAltEnter = extended(0x1C), kAltTab = extended(0xA5);

// Keys with an ASCII byte.
constexpr uint16_t kEnter = 0x1C0D, kBackspace = 0x0E08, kTab = 0x0F09, kEsc = 0x011B;

}  // namespace quillo_test::bios_key
