#include "support/scripted_line.h"

namespace quillo_test {

// (the UART lands with the serial work; until then a caller is never wired)
ScriptedLine::ScriptedLine(pc::Machine&, uint16_t, int) {}

void ScriptedLine::deliver() {}

}  // namespace quillo_test
