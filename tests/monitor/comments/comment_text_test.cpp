// A comment's code page 437 text in each character set the sysop's terminal
// may have, and as JSON: the letters right, no control byte let through.
#include "monitor/comments/comment_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace monitor::comments {
namespace {

// Makes a new translator for each call, so no case can affect the next. The codeset decides only
// under kAuto: the table below gives kUtf8 an ASCII codeset and still expects UTF-8.
std::string translated(OutputCharset charset, const std::string& codeset, const std::string& cp437) {
    std::string out;
    TextTranslator(charset, codeset).append(cp437, &out);
    return out;
}

TEST(CommentText, EachCharsetShowsTheLettersItHas) {
    // An accented letter, box drawing, a tab, and an ANSI sequence a hand
    // edit (or a caller's name) might carry.
    const std::string text = "caf\x82 M\x81ller \xc4\xb3\xc9\xcd\xbb\t\xab \x1b[2J\x07!";
    struct Case {
        OutputCharset charset;
        const char* codeset;
        std::string expected;
    } cases[] = {
        {OutputCharset::kUtf8, "ANSI_X3.4-1968", "café Müller ─│╔═╗\t½ ←[2J•!"},
        {OutputCharset::kAuto, "UTF-8", "café Müller ─│╔═╗\t½ ←[2J•!"},
        {OutputCharset::kAuto, "utf8", "café Müller ─│╔═╗\t½ ←[2J•!"},
        {OutputCharset::kCp437, "UTF-8", "caf\x82 M\x81ller \xc4\xb3\xc9\xcd\xbb\t\xab <[2J*!"},
        {OutputCharset::kAuto, "IBM437", "caf\x82 M\x81ller \xc4\xb3\xc9\xcd\xbb\t\xab <[2J*!"},
        {OutputCharset::kAscii, "UTF-8", "cafe Muller -|+=+\t1/2 <[2J*!"},
        {OutputCharset::kAuto, "ANSI_X3.4-1968", "cafe Muller -|+=+\t1/2 <[2J*!"},
        {OutputCharset::kAuto, "no such codeset", "cafe Muller -|+=+\t1/2 <[2J*!"},
        {OutputCharset::kAuto, "ISO-8859-1", "caf\xe9 M\xfcller -|+=+\t\xbd <[2J*!"},
    };
    for (const Case& c : cases) EXPECT_EQ(translated(c.charset, c.codeset, text), c.expected) << c.codeset;
}

TEST(CommentText, NoControlByteButATabReachesTheTerminal) {
    std::string every;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
    const std::pair<OutputCharset, const char*> settings[] = {
        {OutputCharset::kUtf8, "UTF-8"},          {OutputCharset::kCp437, "UTF-8"},
        {OutputCharset::kAscii, "UTF-8"},         {OutputCharset::kAuto, "IBM437"},
        {OutputCharset::kAuto, "ISO-8859-1"},     {OutputCharset::kAuto, "KOI8-R"},
        {OutputCharset::kAuto, "ANSI_X3.4-1968"},
    };
    for (const auto& [charset, codeset] : settings) {
        std::string out = translated(charset, codeset, every);
        for (char c : out) {
            // A plain char may be signed, and a byte from 0x80 up would then be negative and fail
            // the comparison with 0x20. Such bytes are allowed here, since UTF-8 and code page 437
            // both use them for letters.
            auto byte = static_cast<uint8_t>(c);
            EXPECT_TRUE(byte == '\t' || (byte >= 0x20 && byte != 0x7F)) << codeset << ": byte " << int{byte};
        }
    }
}

// The locale the environment names, and a UTF-8 one the system lacks.
TEST(CommentText, TheLocaleNamesTheCodeset) {
    const char* saved = std::getenv("LC_ALL");
    // Copied before the first setenv(), which may make the pointer from getenv() invalid. After
    // that the pointer is only compared with null.
    std::string before = saved ? saved : "";
    const std::pair<const char*, const char*> cases[] = {
        {"C.UTF-8", "UTF-8"},
        {"xx_NOWHERE.UTF-8", "UTF-8"},
        {"C", "ANSI_X3.4-1968"},
    };
    for (const auto& [locale, codeset] : cases) {
        // LC_ALL overrides the other locale variables, so setting it is enough whatever the
        // environment holds.
        setenv("LC_ALL", locale, 1);
        EXPECT_EQ(locale_codeset(), codeset) << locale;
    }
    // Put back as it was found, and removed if it was not set, so that later tests in this process
    // see the same environment.
    if (saved)
        setenv("LC_ALL", before.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST(CommentText, JsonStringsAreEscapedUtf8) {
    std::string out;
    // The result has no quotes around it; the caller adds them. Quotes, backslashes and the tab
    // are escaped, while the bytes 0x01 and ESC come out as the signs code page 437 draws for
    // them, ☺ and ←, so no raw control character is left in the string. The slash stays as it is.
    append_json_string("say \"hi\" \\ back\tslash caf\x82 \x01\x1b[0m \xc4 </script>", &out);
    EXPECT_EQ(out, "say \\\"hi\\\" \\\\ back\\tslash café ☺←[0m ─ </script>");
}

// What a text becomes, a byte at a time by the table: a CR right before an
// LF is part of the line end when the glyphs are for lines.
std::string by_the_table(const Glyphs& glyphs, std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        auto byte = static_cast<uint8_t>(text[at]);
        if (glyphs.lines && byte == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
        out.append(glyphs.of[byte].bytes, glyphs.of[byte].length);
    }
    return out;
}

// Every way of translating (the portable one among them) against the table,
// for texts of every length from every place: special bytes at a vector's
// edges, a CR LF split across two vectors, a CR at the end.
TEST(CommentText, EveryWayTranslatesAsTheTableSays) {
    std::string text;
    for (unsigned at = 0; at < 256 * 3; ++at) text += static_cast<char>(at * 7 % 256);
    for (unsigned at = 0; at < 130; ++at) text += at % 9 == 0 ? "\r\n" : at % 13 == 0 ? "\r" : "ab\"";
    TextTranslator utf8(OutputCharset::kUtf8, "UTF-8");
    TextTranslator ascii(OutputCharset::kAscii, "UTF-8");
    const struct {
        const char* name;
        Glyphs glyphs;
    } tables[] = {
        {"UTF-8", utf8.glyphs()},
        {"ASCII", ascii.glyphs()},
        {"JSON", json_glyphs()},
        {"UTF-8 lines", with_lines(utf8.glyphs(), "\n  ")},
        {"JSON lines", with_lines(json_glyphs(), "\",\"")},
    };
    for (Vectors way : vectors_here()) {
        for (const auto& table : tables) {
            for (size_t start = 0; start < 130; start += 3) {
                for (size_t size : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{200},
                                    text.size() - 130 - start}) {
                    std::string_view part = std::string_view(text).substr(start, size);
                    std::string padded = std::string(part) + std::string(kPadding, '\n');
                    std::string out(room_for(part.size()), '\0');
                    for (bool in_place : {true, false}) {
                        char* end = put_text(table.glyphs, std::string_view(padded.data(), part.size()),
                                             out.data(), in_place, way);
                        ASSERT_EQ(std::string(out.data(), end), by_the_table(table.glyphs, part))
                            << table.name << ", way " << static_cast<int>(way) << ", from " << start << ", "
                            << size << " bytes, in place " << in_place;
                    }
                }
            }
        }
    }
}

TEST(CommentText, WhatTheSysopTypesBecomesCodePage437) {
    struct Case {
        OutputCharset charset;
        const char* codeset;
        std::string typed;
        std::optional<std::string> cp437;
    } cases[] = {
        {OutputCharset::kAuto, "UTF-8", "Müller", "M\x81ller"},
        {OutputCharset::kAuto, "UTF-8", "JOHN", "JOHN"},
        {OutputCharset::kAuto, "UTF-8", "日本", std::nullopt},       // no such letters in code page 437
        {OutputCharset::kAuto, "UTF-8", "M\xfcller", std::nullopt},  // Latin-1, not UTF-8
        {OutputCharset::kAuto, "ISO-8859-1", "M\xfcller", "M\x81ller"},
        {OutputCharset::kCp437, "UTF-8", "M\x81ller", "M\x81ller"},
        {OutputCharset::kAscii, "UTF-8", "JOHN", "JOHN"},
    };
    // The way back is all or nothing: one letter that code page 437 lacks, or input that is not
    // valid in the terminal's codeset, gives no value instead of a partly translated name. The
    // same byte 0xFC is refused as UTF-8 but read as ü, 0x81, under ISO-8859-1.
    for (const Case& c : cases)
        EXPECT_EQ(TextTranslator(c.charset, c.codeset).to_cp437(c.typed), c.cp437) << c.typed;
}

TEST(CommentText, CharsetNames) {
    EXPECT_EQ(parse_output_charset("auto"), OutputCharset::kAuto);
    EXPECT_EQ(parse_output_charset("utf8"), OutputCharset::kUtf8);
    EXPECT_EQ(parse_output_charset("utf-8"), OutputCharset::kUtf8);
    EXPECT_EQ(parse_output_charset("cp437"), OutputCharset::kCp437);
    EXPECT_EQ(parse_output_charset("ascii"), OutputCharset::kAscii);
    // An unknown name gives no value and does not fall back to auto, so the caller can tell a
    // mistyped one.
    EXPECT_EQ(parse_output_charset("latin1"), std::nullopt);
}

}  // namespace
}  // namespace monitor::comments
