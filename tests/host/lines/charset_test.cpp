// The caller's character set: code page 437 to UTF-8 on the way out, UTF-8
// back to code page 437 on the way in, and a UTF-8 caller's line end to end.
#include "host/lines/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/lines/cp437_forms.h"
#include "host/lines/open_line.h"
#include "support/line_test_support.h"

namespace {

using namespace quillo_test;
using host::Charset;
using host::LineOptions;
using host::TelnetMode;

// Tests the translation between code page 437 and UTF-8, first on the bare functions and decoders,
// then on lines over a socket pair. Tables give the bytes in and the bytes expected out, with
// input cut into separate reads where a character may be split. Two decoders are compared with
// their expected results: one drops what code page 437 cannot show, the other passes such bytes
// through as they came. The line tests at the end write as the door on one side and as the caller
// on the other.
std::string as_utf8(const std::string& cp437) {
    std::vector<uint8_t> out;
    host::append_as_utf8(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size(), &out);
    return {out.begin(), out.end()};
}

// One decoder sees all the reads, so a character begun in one can be finished in the next. A
// sequence still unfinished after the last read adds nothing to the result.
std::string decoded(const std::vector<std::string>& reads) {
    host::Utf8Decoder decoder;
    std::deque<uint8_t> door;
    for (const std::string& bytes : reads)
        decoder.decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &door);
    return {door.begin(), door.end()};
}

// The strings holding a NUL are built with an explicit length, since a plain literal would end
// there. FFh turns into C2 A0, so no raw FFh is left in the output.
TEST(Charset, DoorBytesBecomeTheGlyphsTheyShowAndControlsStayAsTheyAre) {
    struct Case {
        const char* what;
        std::string cp437;
        std::string utf8;
    } cases[] = {
        {"the ruler's tees and lines", "   \xc3\xc4\xc4\xc1\xb4\r\n", "   ├──┴┤\r\n"},
        {"accented letters", "caf\x82 na\x8bve", "café naïve"},
        {"ANSI colour, bell, form feed, backspace", "\x1b[0;1;33m\x07\x0c\b \b", "\x1b[0;1;33m\x07\x0c\b \b"},
        {"DEL and NUL are controls, not glyphs", std::string("\x7f\0", 2), std::string("\x7f\0", 2)},
        {"blocks, shades, Greek", "\xdb\xb0\xe1\xe3", "█░ßπ"},
        {"FFh is a no-break space, never a telnet IAC", "\xff", "\xc2\xa0"},
    };
    for (const Case& c : cases) EXPECT_EQ(as_utf8(c.cp437), c.utf8) << c.what;
}

// FFh, the no-break space, is a blank no line editor takes: it comes back as
// a space.
TEST(Charset, EveryGlyphFrom80hUpComesBackAsItsByte) {
    for (int byte = 0x80; byte <= 0xFE; ++byte) {
        std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(decoded({as_utf8(one)}), one) << "byte " << byte;
    }
    EXPECT_EQ(decoded({as_utf8("\xff")}), " ");
}

TEST(Charset, WhatAUtf8TerminalTypesBecomesCodePage437OrNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;  // separate arrivals
        std::string door;
    } cases[] = {
        {"an accented letter", {"caf\xc3\xa9"}, "caf\x82"},
        {"a letter split across reads", {"caf\xc3", "\xa9"}, "caf\x82"},
        {"a three-byte glyph split twice", {"\xe2", "\x94", "\x80!"}, "\xc4!"},
        {"a look-alike: Greek beta for sharp s", {"\xce\xb2"}, "\xe1"},
        {"a character code page 437 lacks takes its nearest form", {"x\xe2\x82\xacy"}, "xEURy"},
        {"a form split across reads", {"\xe2\x80", "\xa6"}, "..."},
        {"an emoji is dropped", {"\xf0\x9f\x98\x80!"}, "!"},
        {"a glyph of the control range never becomes a control byte", {"\xe2\x98\xba\xe2\x8c\x82"}, ""},
        {"a sequence cut short: the next byte counts afresh", {"\xc3(", "\xe2\x94", "q"}, "(q"},
        {"a stray continuation byte",
         {"\xa9"
          "a"},
         "a"},
        {"overlong forms", {"\xc0\xaf\xe0\x80\xaf\xc1\x81"}, ""},
        {"a surrogate and a code point past U+10FFFF", {"\xed\xa0\x80\xf4\x90\x80\x80"}, ""},
        {"bytes that never start a character", {"\xf5\x80z\xff"}, "z"},
        {"ASCII and controls pass", {"\x1b[A\r\x7f"}, "\x1b[A\r\x7f"},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.reads), c.door) << c.what;
}

// Behind a BBS that translates only the door's output: UTF-8 where it is a
// code page 437 letter, the bytes as they came otherwise.
TEST(Charset, KeysBehindATranslatingBbsAreUtf8WhereTheyCanBeAndCodePage437Otherwise) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::string door;
    } cases[] = {
        {"a UTF-8 caller's pound and e acute", {"\xc2\xa3 \xc3\xa9"}, "\x9c \x82"},
        {"a code page 437 caller's letters 80h-FEh", {"caf\x82 \x9c\xe1\xfe"}, "caf\x82 \x9c\xe1\xfe"},
        {"a UTF-8 letter split across reads", {"\xe2\x94", "\x80!"}, "\xc4!"},
        {"box drawing then a letter that cannot continue it", {"\xc9\x41"}, "\xc9\x41"},
        {"two code page 437 bytes that are UTF-8 of a character without a form: read as UTF-8",
         {"\xc9\x82"},
         ""},
        {"a character code page 437 lacks takes its nearest form", {"\xe2\x82\xac"}, "EUR"},
        {"one without a form is dropped, a control-range glyph too", {"\xf0\x9f\x98\x80\xe2\x98\xba"}, ""},
        {"overlong, surrogate: the bytes as they came", {"\xc0\xaf\xed\xa0\x80"}, "\xc0\xaf\xed\xa0\x80"},
        {"a sequence cut short by the next lead", {"\xe2\xc3\xa9"}, "\xe2\x82"},
        {"ASCII and controls pass", {"\x1b[A\r\x7f"}, "\x1b[A\r\x7f"},
    };
    for (const Case& c : cases) {
        host::Utf8InDecoder decoder;
        std::string door;
        for (const std::string& bytes : c.reads) {
            std::vector<uint8_t> out(bytes.size() + host::Utf8InDecoder::kMaxGrowth);
            out.resize(
                decoder.decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data()));
            door.append(out.begin(), out.end());
        }
        EXPECT_EQ(door, c.door) << c.what;
        uint8_t rest[4];
        EXPECT_EQ(decoder.release(rest), 0u) << c.what << ": nothing left waiting";
    }
    // A lone lead byte waits for its next byte; given up on, it is code page 437.
    host::Utf8InDecoder decoder;
    uint8_t out[8];
    const uint8_t lead = 0xC3;
    EXPECT_EQ(decoder.decode(&lead, 1, out), 0u);
    EXPECT_TRUE(decoder.waiting());
    ASSERT_EQ(decoder.release(out), 1u);
    EXPECT_EQ(out[0], 0xC3);
    EXPECT_FALSE(decoder.waiting());
}

// What phone keyboards and pastes bring, read by both decoders: the nearest
// code page 437 form where there is one, nothing for what shows nothing, and
// the rest dropped and counted.
TEST(Charset, CharactersCodePage437LacksTakeTheirNearestFormOrAreCounted) {
    struct Case {
        const char* what;
        std::string utf8;
        std::string door;
        size_t dropped;
        std::string names;
    } cases[] = {
        {"dashes, curly quotes, the euro sign", "caf\u00e9 \u2013 \u201cquoted\u201d \u20ac5",
         "caf\x82 - \"quoted\" EUR5", 0, ""},
        {"an em dash, apostrophes, an ellipsis", "it\u2019s \u2018so\u2019\u2014wait\u2026",
         "it's 'so'-wait...", 0, ""},
        {"bullets become code page 437's bullet", "\u2022 one \u25cf two", "\xf9 one \xf9 two", 0, ""},
        {"no-break, narrow and thin spaces are spaces", "5\u00a0000\u202f\u2009m", "5 000  m", 0, ""},
        {"letters of other Latin alphabets lose their marks",
         "S\u00e3o Paulo, \u0141\u00f3d\u017a, \u0152uvre",
         "Sao Paulo, L\xa2"
         "dz, OEuvre",
         0, ""},
        {"the trade mark sign and the minus sign", "X\u2122 \u22121", "XTM -1", 0, ""},
        {"what shows nothing is nothing, uncounted", "a\u200bb\u00adc\ufeffd", "abcd", 0, ""},
        {"an emoji is counted once, its selector and skin tone not", "ok \u2764\ufe0f \U0001f44d\U0001f3fd!",
         "ok  !", 2, "U+2764 U+1F44D"},
        {"the first four are named", "\u2603\u2605\u2606\u260e\u2614", "", 5,
         "U+2603 U+2605 U+2606 U+260E ..."},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.utf8.data());
        host::Utf8Decoder decoder;
        std::vector<uint8_t> out(c.utf8.size() + host::Utf8Decoder::kMaxGrowth);
        out.resize(decoder.decode(bytes, c.utf8.size(), out.data()));
        EXPECT_EQ(std::string(out.begin(), out.end()), c.door) << c.what;
        EXPECT_EQ(decoder.dropped().count, c.dropped) << c.what;
        EXPECT_EQ(decoder.dropped().names(), c.names) << c.what;

        host::Utf8InDecoder in_decoder;
        out.assign(c.utf8.size() + host::Utf8InDecoder::kMaxGrowth, 0);
        out.resize(in_decoder.decode(bytes, c.utf8.size(), out.data()));
        EXPECT_EQ(std::string(out.begin(), out.end()), c.door) << c.what << " (utf8-in)";
        EXPECT_EQ(in_decoder.dropped().count, c.dropped) << c.what << " (utf8-in)";
    }
}

// Every form fits where the decoders write it: no longer than its
// character's UTF-8, and never a control byte or code page 437's FFh.
TEST(Charset, EveryFormIsShorterThanItsCharacterAndALetterTheDoorTakes) {
    for (char32_t code = 0x80; code <= 0x10FFFF; ++code) {
        uint8_t form[host::kLongestCp437Form + 1] = {};
        const int length = host::cp437_form(code, form);
        if (length < 0) continue;
        const int utf8_length = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        ASSERT_LE(length, utf8_length) << std::hex << static_cast<uint32_t>(code);
        for (int i = 0; i < length; ++i)
            ASSERT_TRUE((form[i] >= 0x20 && form[i] < 0x7F) || (form[i] >= 0x80 && form[i] < 0xFF))
                << std::hex << static_cast<uint32_t>(code);
    }
}

// Names must match exactly, so UTF-8 in capitals with a hyphen is refused. A refused name leaves
// the caller's value as it was.
TEST(Charset, OptionNames) {
    Charset charset{};
    struct Case {
        const char* text;
        bool valid;
        Charset charset;
    };
    for (Case c : {Case{"cp437", true, Charset::kCp437}, Case{"utf8", true, Charset::kUtf8},
                   Case{"utf8-in", true, Charset::kUtf8In}, Case{"auto", true, Charset::kAuto},
                   Case{"UTF-8", false, Charset::kCp437}, Case{"", false, Charset::kCp437}}) {
        // Put back before each call, so that a value parsed in an earlier round cannot pass for
        // the untouched one.
        charset = Charset::kCp437;
        EXPECT_EQ(host::parse_charset(c.text, &charset), c.valid) << c.text;
        EXPECT_EQ(charset, c.charset) << c.text;
    }
}

// A UTF-8 caller on an inherited socket, and on one with telnet: the door
// writes and reads code page 437 while the wire carries UTF-8.
TEST(Utf8Line, TranslatesBothWaysWithAndWithoutTelnet) {
    // Both modes expect the same bytes on the wire: the door's FFh has become C2 A0 before telnet
    // could need to double it.
    for (TelnetMode telnet : {TelnetMode::kOff, TelnetMode::kOn}) {
        FdPair pair = socket_pair();
        UniqueFd peer = std::move(pair.second);
        LineOptions options(telnet);
        options.charset = Charset::kUtf8;
        std::string error;
        auto line = host::open_fd_line(pair.first.release(), options, &error);
        ASSERT_TRUE(line) << error;
        // With the set named in the options it holds at once, without servicing the line first.
        EXPECT_TRUE(line->speaks_utf8());
        line->flush();
        if (telnet == TelnetMode::kOn)
            read_until(peer.get(), "\xff\xfd\x00");  // the opening ends with DO BINARY
        send_text(*line, "\xc3\xc4\xb4 caf\x82\xff.");
        line->flush();
        EXPECT_EQ(read_until(peer.get(), "."), "├─┤ café\xc2\xa0.");
        write_all(peer.get(), "na\xc3\xafve\xe2\x94\x80");
        // Nine bytes on the wire become six for the door: the accented i shrinks from two bytes to
        // one and the line glyph from three to one.
        EXPECT_EQ(receive_exactly(*line, 6), "na\x8bve\xc4");
    }
}

// utf8-in on a line: the door's code page 437 goes out untouched, the
// caller's UTF-8 comes in as code page 437, and a lone lead byte (a code page
// 437 caller's box drawing) reaches the door after a moment without a key
// behind it.
TEST(Utf8InLine, OutputUntouchedInputReadAsUtf8WhereItCanBe) {
    FdPair pair = socket_pair();
    UniqueFd peer = std::move(pair.second);
    LineOptions options(TelnetMode::kOff);
    options.charset = Charset::kUtf8In;
    std::string error;
    auto line = host::open_fd_line(pair.first.release(), options, &error);
    ASSERT_TRUE(line) << error;
    EXPECT_FALSE(line->speaks_utf8()) << "the door's output is not translated";
    send_text(*line, "\xc3\xc4\xb4 caf\x82.");
    line->flush();
    EXPECT_EQ(read_until(peer.get(), "."), "\xc3\xc4\xb4 caf\x82.");
    // Eight bytes come in and six go to the door: two pairs are translated, while the 82h after
    // the bar stands alone and passes as it is.
    write_all(peer.get(), "\xc2\xa3 \xc3\xa9|\x82\r");
    EXPECT_EQ(receive_exactly(*line, 6), "\x9c \x82|\x82\r");
    // DAh is a corner in code page 437 but also a possible first byte of a two-byte character. The
    // line holds it, then gives it up while receive_exactly() goes on waiting.
    write_all(peer.get(), "\xda");
    EXPECT_EQ(receive_exactly(*line, 1), "\xda");
}

// Characters without a form are told in the sysop's log at the Enter after
// them, once for all of them, on a utf8 and on a utf8-in line.
TEST(Utf8Line, CharactersWithoutAFormAreToldAtTheEnterAfterThem) {
    for (Charset charset : {Charset::kUtf8, Charset::kUtf8In}) {
        FdPair pair = socket_pair();
        UniqueFd peer = std::move(pair.second);
        LineOptions options(TelnetMode::kOff);
        options.charset = charset;
        std::string error;
        auto line = host::open_fd_line(pair.first.release(), options, &error);
        ASSERT_TRUE(line) << error;
        std::vector<std::string> notes;
        line->set_sysop_note([&notes](const std::string& note) { notes.push_back(note); });
        write_all(peer.get(), "a\U0001f600");
        EXPECT_EQ(receive_exactly(*line, 1), "a");
        write_all(peer.get(), "b\u2603\u2014\r");
        EXPECT_EQ(receive_exactly(*line, 3), "b-\r");
        EXPECT_EQ(notes,
                  std::vector<std::string>{"dropped 2 characters the caller typed that code page 437 has no "
                                           "form for: U+1F600 U+2603"});
        write_all(peer.get(), "c\r\u2603d\r");
        EXPECT_EQ(receive_exactly(*line, 4), "c\rd\r");
        ASSERT_EQ(notes.size(), 2u) << "an Enter after nothing dropped tells nothing";
        EXPECT_EQ(notes[1],
                  "dropped 1 character the caller typed that code page 437 has no form for: U+2603");
    }
}

}  // namespace
