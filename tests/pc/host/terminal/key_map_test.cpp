/*
 * Checks how a key from the terminal becomes the 16-bit word a DOS program gets from the BIOS:
 * scan code in the high byte, character in the low byte, or nothing if the PC keyboard has no such
 * key. A TerminalKey holds either a Unicode character or a key code. Codes come from curses or,
 * from kExtraKeyCodeBase upward, are positions in the table of extra escape sequences. Plain keys
 * go through bios_key_word and keys pressed with Alt through bios_alt_key_word. NCURSES_NOMACROS
 * must come before curses.h, which would otherwise define macros with common names.
 */
#include "pc/host/terminal/key_map.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using pc::host::bios_alt_key_word;
using pc::host::bios_key_word;
using pc::host::extra_sequences;
using pc::host::kExtraKeyCodeBase;
using pc::host::TerminalKey;

// Finds the key code for an escape sequence: the base plus its index in the table, so the entry at
// index 2 has code base + 2. Returns nothing if the table lacks the sequence.
std::optional<int> extra_code(const std::string& sequence) {
    const auto table = extra_sequences();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].sequence == sequence) return kExtraKeyCodeBase + static_cast<int>(i);
    return std::nullopt;
}

// Escapes control bytes, so that a failure message does not send a raw ESC to the terminal it is
// shown on.
std::string printable(const std::string& sequence) {
    return testing::PrintToString(sequence);
}

// An empty word means that the character has no key word and must be dropped.
struct CharacterCase {
    char32_t character;
    std::optional<uint16_t> word;
};

// Upper and lower case share a scan code: 'a' is 0x1E61 and 'A' is 0x1E41. Characters from the
// PC's code page that are not on the keyboard get scan code 0, as with 'é' and 0x0082. The euro
// sign is not in that code page, and U+0085 must not slip through as byte 0x85. Both 0x7F and 0x08
// count as Backspace, while 0x0A stays apart from Enter.
TEST(KeyMapTest, Characters) {
    const CharacterCase cases[] = {
        {U'a', 0x1E61},       {U'A', 0x1E41},
        {U'z', 0x2C7A},       {U'x', 0x2D78},
        {U'1', 0x0231},       {U'0', 0x0B30},
        {U'!', 0x0221},       {U'@', 0x0340},
        {U' ', 0x3920},       {U'~', 0x297E},
        {U'/', 0x352F},       {U'?', 0x353F},
        {U'"', 0x2822},       {U'_', 0x0C5F},
        {U'|', 0x2B7C},       {0x0D, 0x1C0D},
        {0x7F, 0x0E08},       {0x08, 0x0E08},
        {0x09, 0x0F09},       {0x1B, 0x011B},
        {0x01, 0x1E01},       {0x03, 0x2E03},
        {0x1A, 0x2C1A},       {0x0A, 0x240A},
        {0x00, 0x0300},       {0x1C, 0x2B1C},
        {0x1F, 0x0C1F},       {U'é', 0x0082},
        {U'Ç', 0x0080},       {U'█', 0x00DB},
        {U'\u00A0', 0x00FF},  {U'€', std::nullopt},
        {0x85, std::nullopt}, {U'\U0001F600', std::nullopt},
    };
    for (const CharacterCase& c : cases) {
        EXPECT_EQ(bios_key_word(TerminalKey::character(c.character)), c.word)
            << "U+" << std::hex << uint32_t(c.character);
    }
}

struct CodeCase {
    int code;
    std::optional<uint16_t> word;
};

// F11 does not follow on from F10: the words jump from 0x4400 to 0x8500. Shifted Left and Delete
// give the same words as the plain keys. Resize and mouse codes are events, not keys, and have no
// word. The last case is one past the end of the extra table, which must give nothing and not an
// out-of-range access.
TEST(KeyMapTest, TheLibrarysKeyCodes) {
    const CodeCase cases[] = {
        {KEY_F(1), 0x3B00},
        {KEY_F(2), 0x3C00},
        {KEY_F(10), 0x4400},
        {KEY_F(11), 0x8500},
        {KEY_F(12), 0x8600},
        {KEY_F(13), std::nullopt},
        {KEY_F(25), std::nullopt},
        {KEY_HOME, 0x4700},
        {KEY_UP, 0x4800},
        {KEY_PPAGE, 0x4900},
        {KEY_LEFT, 0x4B00},
        {KEY_RIGHT, 0x4D00},
        {KEY_END, 0x4F00},
        {KEY_DOWN, 0x5000},
        {KEY_NPAGE, 0x5100},
        {KEY_IC, 0x5200},
        {KEY_DC, 0x5300},
        {KEY_BACKSPACE, 0x0E08},
        {KEY_ENTER, 0x1C0D},
        {KEY_BTAB, 0x0F00},
        {KEY_SLEFT, 0x4B00},
        {KEY_SDC, 0x5300},
        {KEY_A1, 0x4700},
        {KEY_B2, 0x4C00},
        {KEY_C3, 0x5100},
        {KEY_RESIZE, std::nullopt},
        {KEY_MOUSE, std::nullopt},
        {kExtraKeyCodeBase + static_cast<int>(extra_sequences().size()), std::nullopt},
    };
    for (const CodeCase& c : cases) {
        // Octal, because curses.h lists its key codes that way.
        EXPECT_EQ(bios_key_word(TerminalKey::code(c.code)), c.word) << "code " << std::oct << c.code;
    }
}

TEST(KeyMapTest, ExtraSequences) {
    struct Case {
        const char* sequence;
        uint16_t word;
    };
    // Terminals disagree on what a key sends, so Home appears here as ESC [H, ESC OH, ESC [1~ and
    // ESC [7~, each giving 0x4700. A number after the semicolon is the modifier: 2 is Shift, 3 Alt
    // and 5 Ctrl. F10 shows all three: 0x5D00, 0x7100 and 0x6700, against 0x4400 without one.
    const Case cases[] = {
        {"\x1b[H", 0x4700},     {"\x1b[F", 0x4F00},     {"\x1bOH", 0x4700},     {"\x1bOF", 0x4F00},
        {"\x1b[1~", 0x4700},    {"\x1b[4~", 0x4F00},    {"\x1b[7~", 0x4700},    {"\x1b[8~", 0x4F00},
        {"\x1b[A", 0x4800},     {"\x1bOB", 0x5000},     {"\x1b[2~", 0x5200},    {"\x1b[3~", 0x5300},
        {"\x1b[5~", 0x4900},    {"\x1b[6~", 0x5100},    {"\x1b[E", 0x4C00},     {"\x1b[G", 0x4C00},
        {"\x1bOP", 0x3B00},     {"\x1bOS", 0x3E00},     {"\x1b[11~", 0x3B00},   {"\x1b[15~", 0x3F00},
        {"\x1b[[A", 0x3B00},    {"\x1b[[E", 0x3F00},    {"\x1b[17~", 0x4000},   {"\x1b[20~", 0x4300},
        {"\x1b[21~", 0x4400},   {"\x1b[23~", 0x8500},   {"\x1b[24~", 0x8600},   {"\x1b[1;2P", 0x5400},
        {"\x1b[1;5P", 0x5E00},  {"\x1b[1;3S", 0x6B00},  {"\x1bO5P", 0x5E00},    {"\x1b[15;2~", 0x5800},
        {"\x1b[17;5~", 0x6300}, {"\x1b[21;2~", 0x5D00}, {"\x1b[21;5~", 0x6700}, {"\x1b[21;3~", 0x7100},
        {"\x1b[23;5~", 0x8900}, {"\x1b[24;3~", 0x8C00}, {"\x1b[11^", 0x5E00},   {"\x1b[21^", 0x6700},
        {"\x1b[25~", 0x5600},   {"\x1b[34~", 0x5D00},   {"\x1b[1;5A", 0x8D00},  {"\x1b[1;5D", 0x7300},
        {"\x1b[1;3C", 0x9D00},  {"\x1b[1;5H", 0x7700},  {"\x1b[3;5~", 0x9300},  {"\x1b[6;3~", 0xA100},
        {"\x1b[5;5~", 0x8400},  {"\x1bOa", 0x8D00},     {"\x1b[Z", 0x0F00},     {"\x1bOM", 0x1C0D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.sequence));
        const std::optional<int> code = extra_code(c.sequence);
        // Must be fatal, since the next line dereferences the optional.
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(bios_key_word(TerminalKey::code(*code)), c.word);
    }
}

// The decoder matches sequences byte by byte: one that repeated another, or
// began another, would hide a key.
TEST(KeyMapTest, ExtraSequencesAreEscapeSequencesAndNoneBeginsAnother) {
    const auto table = extra_sequences();
    for (size_t i = 0; i < table.size(); ++i) {
        const std::string& sequence = table[i].sequence;
        SCOPED_TRACE(printable(sequence));
        EXPECT_GE(sequence.size(), 3u);
        EXPECT_EQ(sequence[0], '\x1b');
        EXPECT_TRUE(sequence[1] == '[' || sequence[1] == 'O');
        for (size_t j = 0; j < table.size(); ++j) {
            if (j == i) continue;
            // Compares the start of the other sequence with the whole of this one, so equality
            // means it begins with it or repeats it. For example, ESC [1 in the table would end
            // the match before ESC [11~ was complete.
            EXPECT_NE(table[j].sequence.compare(0, sequence.size(), sequence), 0)
                << "begins " << printable(table[j].sequence);
        }
    }
    // The extra codes must stay within 16 bits and start above KEY_MAX; otherwise one could be
    // mistaken for a curses key.
    EXPECT_LT(kExtraKeyCodeBase + static_cast<int>(table.size()), 0x10000);
    EXPECT_GT(kExtraKeyCodeBase, KEY_MAX);
}

TEST(KeyMapTest, AltKeys) {
    struct Case {
        TerminalKey key;
        std::optional<uint16_t> word;
    };
    // Alt words have a zero low byte. Letters keep their scan code, so 'x' goes from 0x2D78 to
    // 0x2D00 in either case, but digits get codes of their own: '1' goes from 0x0231 to 0x7800.
    // The sequence ESC [1;5P already carries Ctrl and has no Alt word. Sequences looked up in this
    // table must exist, as the optional is dereferenced without a check.
    const Case cases[] = {
        {TerminalKey::character('x'), 0x2D00},
        {TerminalKey::character('X'), 0x2D00},
        {TerminalKey::character('a'), 0x1E00},
        {TerminalKey::character('1'), 0x7800},
        {TerminalKey::character('9'), 0x8000},
        {TerminalKey::character('0'), 0x8100},
        {TerminalKey::character('-'), 0x8200},
        {TerminalKey::character('='), 0x8300},
        {TerminalKey::character(0x7F), 0x0E00},
        {TerminalKey::character(0x0D), 0x1C00},
        {TerminalKey::character(0x09), 0xA500},
        {TerminalKey::character('['), 0x1A00},
        {TerminalKey::character('!'), std::nullopt},
        {TerminalKey::character(U'é'), std::nullopt},
        {TerminalKey::character(0x1B), std::nullopt},
        {TerminalKey::character(0x01), std::nullopt},
        {TerminalKey::code(KEY_F(1)), 0x6800},
        {TerminalKey::code(KEY_F(10)), 0x7100},
        {TerminalKey::code(KEY_F(12)), 0x8C00},
        {TerminalKey::code(KEY_UP), 0x9800},
        {TerminalKey::code(KEY_DC), 0xA300},
        {TerminalKey::code(KEY_BACKSPACE), 0x0E00},
        {TerminalKey::code(KEY_RESIZE), std::nullopt},
        {TerminalKey::code(*extra_code("\x1b[A")), 0x9800},
        {TerminalKey::code(*extra_code("\x1b[6~")), 0xA100},
        {TerminalKey::code(*extra_code("\x1b[21~")), 0x7100},
        {TerminalKey::code(*extra_code("\x1b[1;5P")), std::nullopt},
    };
    for (const Case& c : cases) {
        // The message names the kind as well as the value, because the same number can be a
        // character or a key code.
        EXPECT_EQ(bios_alt_key_word(c.key), c.word)
            << (c.key.kind == TerminalKey::Kind::kCode ? "code " : "character ") << std::hex << c.key.value;
    }
}

}  // namespace
