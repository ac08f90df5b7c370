/*
 * Checks the table between code page 437 bytes and Unicode in both directions, and that each glyph
 * suits a terminal grid. Bytes go out through cp437_to_utf8 or cp437_to_unicode and come back
 * through utf8_to_cp437, which takes a single code point and gives -1 when no byte fits. Byte 0x00
 * is the one exception to the round trip, as it is drawn as a space.
 */
#include "pc/bios/cp437.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>

#include <map>
#include <string>

namespace {

TEST(Cp437Test, GlyphsAsUtf8) {
    const std::map<uint8_t, std::string> glyphs = {
        {0x00, " "}, {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x0D, "♪"}, {0x10, "►"}, {0x18, "↑"},
        {0x19, "↓"}, {0x1A, "→"}, {0x1B, "←"}, {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"},
        {0x7F, "⌂"}, {0x80, "Ç"}, {0x82, "é"}, {0x9E, "₧"}, {0xA9, "⌐"}, {0xB0, "░"}, {0xB3, "│"},
        {0xBA, "║"}, {0xC4, "─"}, {0xC9, "╔"}, {0xCD, "═"}, {0xDA, "┌"}, {0xDB, "█"}, {0xDF, "▀"},
        {0xE0, "α"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
    };
    for (const auto& [byte, utf8] : glyphs) {
        EXPECT_EQ(pc::cp437_to_utf8(byte), utf8) << "byte " << std::hex << int(byte);
    }
}

// 0xFF is a no-break space, so it does not count as a third blank.
TEST(Cp437Test, EveryGlyphIsDistinctExceptTheTwoBlanks) {
    std::map<std::string, int> seen;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string utf8 = pc::cp437_to_utf8(static_cast<uint8_t>(byte));
        ASSERT_FALSE(utf8.empty()) << byte;
        const auto [it, inserted] = seen.emplace(utf8, byte);
        if (!inserted) {
            EXPECT_EQ(it->second, 0x00) << "byte " << byte << " repeats " << it->second;
            EXPECT_EQ(byte, 0x20);
        }
    }
}

TEST(Cp437Test, EveryByteComesBackFromItsGlyph) {
    for (int byte = 1; byte < 256; ++byte) {
        EXPECT_EQ(pc::utf8_to_cp437(pc::cp437_to_unicode(static_cast<uint8_t>(byte))), byte) << byte;
    }
    // Why the loop starts at 1: the glyph of 0x00 is a space, and a space goes back to 0x20.
    EXPECT_EQ(pc::utf8_to_cp437(pc::cp437_to_unicode(0x00)), 0x20);
}

// Control codes keep their own value, and look-alikes share a byte: Greek beta goes to the ß at
// 0xE1, the ohm sign to the omega at 0xEA.
TEST(Cp437Test, UnicodeToTheScreenByte) {
    const std::map<char32_t, int> cases = {
        {U'A', 0x41},      {U'\x1b', 0x1B},   {U'\0', 0x00},   {U'\x7f', 0x7F},   {U'é', 0x82},
        {U'Ü', 0x9A},      {U'═', 0xCD},      {U'☺', 0x01},    {U'\u00A0', 0xFF}, {U'\u03B2', 0xE1},
        {U'\u03BC', 0xE6}, {U'\u2126', 0xEA}, {U'€', -1},      {U'\u0100', -1},   {U'\U0001F600', -1},
        {U'\u00C0', -1},   {U'\uFFFD', -1},   {U'\u2300', -1},
    };
    for (const auto& [code_point, byte] : cases) {
        EXPECT_EQ(pc::utf8_to_cp437(code_point), byte) << "U+" << std::hex << uint32_t(code_point);
    }
}

// The terminal lays out one glyph per column; a glyph a UTF-8 terminal shows
// two columns wide (or not at all) would shift the rest of the row.
TEST(Cp437Test, EveryGlyphIsOneColumnWide) {
    // wcwidth answers by the thread's current locale, and in the plain C locale would not know
    // these glyphs.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no C.UTF-8 locale";
    locale_t previous = uselocale(utf8);
    for (int byte = 0; byte < 256; ++byte) {
        const wchar_t glyph = static_cast<wchar_t>(pc::cp437_to_unicode(static_cast<uint8_t>(byte)));
        EXPECT_EQ(wcwidth(glyph), 1) << "byte " << std::hex << byte;
    }
    // Put back first, since a locale still in use must not be freed.
    uselocale(previous);
    freelocale(utf8);
}

}  // namespace
