/*
 * Printable ASCII maps to itself, any other byte to '?', in static storage.
 */
#include "pc/cp437.h"
namespace pc {
const char* cp437_to_utf8(uint8_t byte) {
    static char text[256][2];
    text[byte][0] = static_cast<char>(byte < 32 || byte > 126 ? '?' : byte);
    return text[byte];
}
}  // namespace pc
