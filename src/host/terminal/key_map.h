// How keys typed on the sysop's terminal become BIOS key words (scan code in
// the high byte, ASCII in the low byte, as int 16h returns them).
//
// The terminal library decodes what the terminal sends: a function key's
// escape sequence becomes a key code, UTF-8 becomes a character. Terminal
// descriptions often lack the sequences that xterm-like terminals, the Linux
// console, rxvt and tmux/screen really send (modified function keys above
// all), so those are bound as extra sequences to key codes of our own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace host {

// One key as the terminal library hands it over.
struct TerminalKey {
    enum class Kind : uint8_t {
        kCode,       // a key code: the library's KEY_ constants, or an extra sequence's
        kCharacter,  // a character, as a Unicode code point
    };
    Kind kind;
    uint32_t value;

    static TerminalKey code(int value) { return {Kind::kCode, static_cast<uint32_t>(value)}; }
    static TerminalKey character(char32_t value) { return {Kind::kCharacter, value}; }
};

// An escape sequence and the BIOS key word it stands for.
struct ExtraSequence {
    std::string sequence;
    uint16_t key_word;
};

// The extra sequences; the one at index i is bound to key code
// kExtraKeyCodeBase + i. Far above the library's own codes and the ones it
// gives to keys named in extended terminal descriptions, and below 65536,
// the most its decoder can hold.
constexpr int kExtraKeyCodeBase = 0x2000;
std::span<const ExtraSequence> extra_sequences();

// The BIOS key word for a key, none when the PC keyboard has no such key.
std::optional<uint16_t> bios_key_word(TerminalKey key);

// The word for the key pressed with Alt (the terminal sent ESC right before
// it), none when the PC keyboard has no Alt form of it.
std::optional<uint16_t> bios_alt_key_word(TerminalKey key);

}  // namespace host
