#include "pc/ansi_console.h"

namespace pc {
void AnsiConsole::write(uint8_t) {}
}  // namespace pc
