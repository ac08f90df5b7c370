/*
 * Checks how characters, curses key codes and escape sequences become the 16-bit words a PC BIOS
 * would return for the same keys. Plain keys go through bios_key_word and keys held with Alt
 * through bios_alt_key_word; both answer with an empty optional where there is no such key. An
 * extra sequence has no curses code, so it gets kExtraKeyCodeBase plus its place in the table, and
 * the tests look that code up before they ask for the word. Further checks keep those codes apart
 * from the library's and the sequences distinct from one another.
 */
#include "host/terminal/key_map.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/key_words.h"

namespace {

namespace bios_key = quillo_test::bios_key;

using host::bios_alt_key_word;
using host::bios_key_word;
using host::extra_sequences;
using host::kExtraKeyCodeBase;
using host::TerminalKey;

// Finds the code by the sequence's place in the table, so the third entry has the base plus 2. The
// tests therefore need not know the table's order, and a sequence that is not there gives an empty
// result.
std::optional<int> extra_code(const std::string& sequence) {
    const auto table = extra_sequences();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].sequence == sequence) return kExtraKeyCodeBase + static_cast<int>(i);
    return std::nullopt;
}

// Control bytes come out escaped, so a failure message shows the Esc instead of sending it to the
// terminal that prints the log.
std::string printable(const std::string& sequence) {
    return testing::PrintToString(sequence);
}

struct CharacterCase {
    char32_t character;
    // Empty when the character has no key word and must be ignored.
    std::optional<uint16_t> word;
};

TEST(KeyMapTest, Characters) {
    // The scan code is in the high byte and the character in the low one: a is 1E61, A is 1E41 and
    // Ctrl-A is 1E01, all on one key. Characters beyond ASCII have no scan code, so é is 0082, its
    // code page 437 number, and the euro sign, which that page lacks, gives nothing. 0A stays
    // Ctrl-J and is not taken for Enter, while 08 and 7F both mean Backspace.
    const CharacterCase cases[] = {
        {U'a', 0x1E61},
        {U'A', 0x1E41},
        {U'z', 0x2C7A},
        {U'x', 0x2D78},
        {U'1', 0x0231},
        {U'0', 0x0B30},
        {U'!', 0x0221},
        {U'@', 0x0340},
        {U' ', 0x3920},
        {U'~', 0x297E},
        {U'/', 0x352F},
        {U'?', 0x353F},
        {U'"', 0x2822},
        {U'_', 0x0C5F},
        {U'|', 0x2B7C},
        {0x0D, bios_key::kEnter},
        {0x7F, bios_key::kBackspace},
        {0x08, bios_key::kBackspace},
        {0x09, bios_key::kTab},
        {0x1B, bios_key::kEsc},
        {0x01, 0x1E01},
        {0x03, 0x2E03},
        {0x1A, 0x2C1A},
        {0x0A, 0x240A},
        {0x00, 0x0300},
        {0x1C, 0x2B1C},
        {0x1F, 0x0C1F},
        {U'é', 0x0082},
        {U'Ç', 0x0080},
        {U'█', 0x00DB},
        {U'\u00A0', 0x00FF},
        {U'€', std::nullopt},
        {0x85, std::nullopt},
        {U'\U0001F600', std::nullopt},
    };
    for (const CharacterCase& c : cases) {
        // The cast makes the stream print a number, which std::hex then shows in the usual U+
        // form.
        EXPECT_EQ(bios_key_word(TerminalKey::character(c.character)), c.word)
            << "U+" << std::hex << uint32_t(c.character);
    }
}

struct CodeCase {
    int code;
    std::optional<uint16_t> word;
};

TEST(KeyMapTest, TheLibrarysKeyCodes) {
    // Function keys past F12 give nothing, and the shifted Left and Del fall back to the plain
    // keys. Resize and mouse codes are events, not keys. The last case is one past the end of the
    // extra table, where the lookup must refuse the index rather than read beyond it.
    const CodeCase cases[] = {
        {KEY_F(1), bios_key::kF1},
        {KEY_F(2), bios_key::kF2},
        {KEY_F(10), bios_key::kF10},
        {KEY_F(11), bios_key::kF11},
        {KEY_F(12), bios_key::kF12},
        {KEY_F(13), std::nullopt},
        {KEY_F(25), std::nullopt},
        {KEY_HOME, bios_key::kHome},
        {KEY_UP, bios_key::kUp},
        {KEY_PPAGE, bios_key::kPgUp},
        {KEY_LEFT, bios_key::kLeft},
        {KEY_RIGHT, bios_key::kRight},
        {KEY_END, bios_key::kEnd},
        {KEY_DOWN, bios_key::kDown},
        {KEY_NPAGE, bios_key::kPgDn},
        {KEY_IC, bios_key::kIns},
        {KEY_DC, bios_key::kDel},
        {KEY_BACKSPACE, bios_key::kBackspace},
        {KEY_ENTER, bios_key::kEnter},
        {KEY_BTAB, bios_key::kShiftTab},
        {KEY_SLEFT, bios_key::kLeft},
        {KEY_SDC, bios_key::kDel},
        {KEY_A1, bios_key::kHome},
        {KEY_B2, bios_key::kCenter},
        {KEY_C3, bios_key::kPgDn},
        {KEY_RESIZE, std::nullopt},
        {KEY_MOUSE, std::nullopt},
        {kExtraKeyCodeBase + static_cast<int>(extra_sequences().size()), std::nullopt},
    };
    for (const CodeCase& c : cases) {
        // Octal matches the way curses.h writes its key codes.
        EXPECT_EQ(bios_key_word(TerminalKey::code(c.code)), c.word) << "code " << std::oct << c.code;
    }
}

TEST(KeyMapTest, ExtraSequences) {
    struct Case {
        const char* sequence;
        uint16_t word;
    };
    // In the forms with a semicolon the second number is one more than the modifiers: 2 is Shift,
    // 3 is Alt and 5 is Ctrl, so ESC [ 1 ; 5 A is Ctrl-Up. Other terminals mark Ctrl with a
    // closing caret or a small letter, as in ESC [ 11 ^ and ESC O a. Several spellings may share
    // one word: Home has four here.
    const Case cases[] = {
        {"\x1b[H", bios_key::kHome},        {"\x1b[F", bios_key::kEnd},
        {"\x1bOH", bios_key::kHome},        {"\x1bOF", bios_key::kEnd},
        {"\x1b[1~", bios_key::kHome},       {"\x1b[4~", bios_key::kEnd},
        {"\x1b[7~", bios_key::kHome},       {"\x1b[8~", bios_key::kEnd},
        {"\x1b[A", bios_key::kUp},          {"\x1bOB", bios_key::kDown},
        {"\x1b[2~", bios_key::kIns},        {"\x1b[3~", bios_key::kDel},
        {"\x1b[5~", bios_key::kPgUp},       {"\x1b[6~", bios_key::kPgDn},
        {"\x1b[E", bios_key::kCenter},      {"\x1b[G", bios_key::kCenter},
        {"\x1bOP", bios_key::kF1},          {"\x1bOS", bios_key::kF4},
        {"\x1b[11~", bios_key::kF1},        {"\x1b[15~", bios_key::kF5},
        {"\x1b[[A", bios_key::kF1},         {"\x1b[[E", bios_key::kF5},
        {"\x1b[17~", bios_key::kF6},        {"\x1b[20~", bios_key::kF9},
        {"\x1b[21~", bios_key::kF10},       {"\x1b[23~", bios_key::kF11},
        {"\x1b[24~", bios_key::kF12},       {"\x1b[1;2P", bios_key::kShiftF1},
        {"\x1b[1;5P", bios_key::kCtrlF1},   {"\x1b[1;3S", bios_key::kAltF4},
        {"\x1bO5P", bios_key::kCtrlF1},     {"\x1b[15;2~", bios_key::kShiftF5},
        {"\x1b[17;5~", bios_key::kCtrlF6},  {"\x1b[21;2~", bios_key::kShiftF10},
        {"\x1b[21;5~", bios_key::kCtrlF10}, {"\x1b[21;3~", bios_key::kAltF10},
        {"\x1b[23;5~", bios_key::kCtrlF11}, {"\x1b[24;3~", bios_key::kAltF12},
        {"\x1b[11^", bios_key::kCtrlF1},    {"\x1b[21^", bios_key::kCtrlF10},
        {"\x1b[25~", bios_key::kShiftF3},   {"\x1b[34~", bios_key::kShiftF10},
        {"\x1b[1;5A", bios_key::kCtrlUp},   {"\x1b[1;5D", bios_key::kCtrlLeft},
        {"\x1b[1;3C", bios_key::kAltRight}, {"\x1b[1;5H", bios_key::kCtrlHome},
        {"\x1b[3;5~", bios_key::kCtrlDel},  {"\x1b[6;3~", bios_key::kAltPgDn},
        {"\x1b[5;5~", bios_key::kCtrlPgUp}, {"\x1bOa", bios_key::kCtrlUp},
        {"\x1b[Z", bios_key::kShiftTab},    {"\x1bOM", bios_key::kEnter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.sequence));
        const std::optional<int> code = extra_code(c.sequence);
        // The next line reads the code, so a sequence absent from the table has to stop the test
        // here.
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
        // Esc, the bracket or O, and at least one byte that names the key.
        EXPECT_GE(sequence.size(), 3u);
        EXPECT_EQ(sequence[0], '\x1b');
        EXPECT_TRUE(sequence[1] == '[' || sequence[1] == 'O');
        for (size_t j = 0; j < table.size(); ++j) {
            if (j == i) continue;
            // Compares the start of the other entry with this whole sequence, so zero means it is
            // repeated or continued. An entry ESC [ 2 would fail against ESC [ 21~, for instance.
            // An entry shorter than this one cannot match.
            EXPECT_NE(table[j].sequence.compare(0, sequence.size(), sequence), 0)
                << "begins " << printable(table[j].sequence);
        }
    }
    // The extra codes must fit in sixteen bits and, by the next check, lie above the highest
    // curses code, so that a number belongs to one of the two sets alone.
    EXPECT_LT(kExtraKeyCodeBase + static_cast<int>(table.size()), 0x10000);
    EXPECT_GT(kExtraKeyCodeBase, KEY_MAX);
}

TEST(KeyMapTest, AltKeys) {
    struct Case {
        TerminalKey key;
        std::optional<uint16_t> word;
    };
    // Alt ignores the case of a letter, so x and X give one word, but the shifted exclamation mark
    // has none although Alt-1 does. Extra codes for plain keys take their Alt form just as the
    // curses codes do, while ESC [ 1 ; 5 P already carries Ctrl and gets nothing. The stars need
    // those four sequences in the table, which the ExtraSequences test checks.
    const Case cases[] = {
        {TerminalKey::character('x'), bios_key::kAltX},
        {TerminalKey::character('X'), bios_key::kAltX},
        {TerminalKey::character('a'), bios_key::kAltA},
        {TerminalKey::character('1'), bios_key::kAlt1},
        {TerminalKey::character('9'), bios_key::kAlt9},
        {TerminalKey::character('0'), bios_key::kAlt0},
        {TerminalKey::character('-'), bios_key::kAltMinus},
        {TerminalKey::character('='), bios_key::kAltEquals},
        {TerminalKey::character(0x7F), bios_key::kAltBackspace},
        {TerminalKey::character(0x0D), bios_key::kAltEnter},
        {TerminalKey::character(0x09), bios_key::kAltTab},
        {TerminalKey::character('['), bios_key::kAltLeftBracket},
        {TerminalKey::character('!'), std::nullopt},
        {TerminalKey::character(U'é'), std::nullopt},
        {TerminalKey::character(0x1B), std::nullopt},
        {TerminalKey::character(0x01), std::nullopt},
        {TerminalKey::code(KEY_F(1)), bios_key::kAltF1},
        {TerminalKey::code(KEY_F(10)), bios_key::kAltF10},
        {TerminalKey::code(KEY_F(12)), bios_key::kAltF12},
        {TerminalKey::code(KEY_UP), bios_key::kAltUp},
        {TerminalKey::code(KEY_DC), bios_key::kAltDel},
        {TerminalKey::code(KEY_BACKSPACE), bios_key::kAltBackspace},
        {TerminalKey::code(KEY_RESIZE), std::nullopt},
        {TerminalKey::code(*extra_code("\x1b[A")), bios_key::kAltUp},
        {TerminalKey::code(*extra_code("\x1b[6~")), bios_key::kAltPgDn},
        {TerminalKey::code(*extra_code("\x1b[21~")), bios_key::kAltF10},
        {TerminalKey::code(*extra_code("\x1b[1;5P")), std::nullopt},
    };
    for (const Case& c : cases) {
        // Both kinds share the value field, so the message says which kind the hex number belongs
        // to.
        EXPECT_EQ(bios_alt_key_word(c.key), c.word)
            << (c.key.kind == TerminalKey::Kind::kCode ? "code " : "character ") << std::hex << c.key.value;
    }
}

}  // namespace
