// A service interrupt's functions by the value of AH, as DOS and the BIOS
// dispatch theirs: one table lookup, whichever function is asked for.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace pc {

// 256 entries: `functions` at their AH, `otherwise` everywhere else.
template <class Function>
constexpr std::array<Function, 256> service_table(
    Function otherwise, std::initializer_list<std::pair<uint8_t, Function>> functions) {
    std::array<Function, 256> table{};
    table.fill(otherwise);
    for (const auto& [function_number, function] : functions) table[function_number] = function;
    return table;
}

}  // namespace pc
