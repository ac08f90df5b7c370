// (placeholder until the terminal lands)
#pragma once
#include <cstdint>
namespace pc {
const char* cp437_to_utf8(uint8_t byte);
}
