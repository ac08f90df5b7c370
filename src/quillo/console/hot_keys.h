// The sysop's hot keys on the local keyboard, and the DOS shell.
#pragma once

#include "console/input.h"

// The sysop's extended keys: 256 + the BIOS scan code.
constexpr KeyCode kKeyF1 = 256 + 0x3B;
constexpr KeyCode kKeyF5 = 256 + 0x3F;
constexpr KeyCode kKeyF8 = 256 + 0x42;
constexpr KeyCode kKeyF10 = 256 + 0x44;
constexpr KeyCode kKeyHome = 256 + 0x47;
constexpr KeyCode kKeyUp = 256 + 0x48;
constexpr KeyCode kKeyPgUp = 256 + 0x49;
constexpr KeyCode kKeyEnd = 256 + 0x4F;
constexpr KeyCode kKeyDown = 256 + 0x50;
constexpr KeyCode kKeyPgDn = 256 + 0x51;

KeyCode hot_key(KeyCode code);
void dos_shell();
