// The sysop's terminal's bytes taken apart into keys: sequences read whole,
// what is no key dropped, pastes as their characters, Esc and Alt in time.
#include "host/terminal/input_decoder.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/key_words.h"

namespace {

namespace bios_key = quillo_test::bios_key;

using host::InputDecoder;

// Feeds the decoder timed chunks of terminal bytes and compares the key words that come out,
// written as text. Most tests are tables of Case rows, which expect_decoded runs through decoded()
// and as_text(). Time is simulated: arrivals are given in milliseconds and scaled by this constant
// to the nanoseconds the decoder takes, so no test sleeps. The deadline test instead drives feed,
// deadline_ns and expire by hand.
constexpr int64_t kMs = 1'000'000;
constexpr uint16_t kShiftF11 = bios_key::extended(0x87);

// Key words as text: printable ASCII as itself, a code page 437 character as
// {XX}, named keys in angle brackets.
std::string as_text(const std::deque<uint16_t>& words) {
    static const std::map<uint16_t, std::string> kNames = {
        {bios_key::kEsc, "<Esc>"},        {bios_key::kEnter, "<Enter>"}, {bios_key::kUp, "<Up>"},
        {bios_key::kF1, "<F1>"},          {bios_key::kF5, "<F5>"},       {bios_key::kF10, "<F10>"},
        {bios_key::kAltF1, "<Alt-F1>"},   {bios_key::kAltX, "<Alt-X>"},  {kShiftF11, "<Shift-F11>"},
        {bios_key::kCtrlUp, "<Ctrl-Up>"},
    };
    std::string text;
    for (uint16_t word : words) {
        // The whole word is looked up first, so a named key wins over whatever its low byte would
        // print as.
        const auto name = kNames.find(word);
        const auto ascii = static_cast<uint8_t>(word & 0xFF);
        char hex[16];
        if (name != kNames.end()) {
            text += name->second;
        } else if (ascii >= 0x20 && ascii < 0x7F) {
            text += static_cast<char>(ascii);
        } else {
            // A word with a high byte shows all four digits, one without shows two: 0x0E08 becomes
            // "[0E08]" and 0x0082 becomes "{82}". An unexpected key thus stays visible in a
            // failure.
            std::snprintf(hex, sizeof hex, word >> 8 ? "[%04X]" : "{%02X}", word);
            text += hex;
        }
    }
    return text;
}

struct Arrival {
    int ms;  // when the bytes come, from the start
    std::string bytes;
};

// What the decoder makes of the arrivals, with all the time in the world after.
std::string decoded(const std::vector<Arrival>& arrivals, InputDecoder decoder = InputDecoder()) {
    std::deque<uint16_t> keys;
    int64_t now = 0;
    for (const Arrival& arrival : arrivals) {
        now = arrival.ms * kMs;
        // No expire call is made between arrivals, so feed itself must notice from the time that
        // an earlier wait has run out. An Esc at 0 and an x at 30 ms have to give "<Esc>x", not
        // Alt-X.
        decoder.feed(arrival.bytes, now, &keys);
    }
    decoder.expire(now + 10'000 * kMs, &keys);
    return as_text(keys);
}

struct Case {
    const char* what;
    std::vector<Arrival> arrivals;
    std::string keys;
};

template <size_t N>
void expect_decoded(const Case (&cases)[N]) {
    for (const Case& c : cases) EXPECT_EQ(decoded(c.arrivals), c.keys) << c.what;
}

TEST(InputDecoder, ReportsThatAreNoKeyAreReadWholeAndDropped) {
    // The plain letters around each report show where it ended. In the row with the pause, a "c"
    // joined to the open "\x1b[1;" would be swallowed as its last byte, so "cd" proves the
    // sequence was given up first.
    const Case cases[] = {
        {"focus in and out", {{0, "a\x1b[Ib\x1b[Oc"}}, "abc"},
        {"SGR mouse, press and release", {{0, "\x1b[<0;10;5M\x1b[<0;10;5mx"}}, "x"},
        {"an X10 mouse report and its three bytes", {{0, "\x1b[M !!y"}}, "y"},
        {"urxvt's mouse report", {{0, "\x1b[32;10;5Mz"}}, "z"},
        {"answers to queries: attributes, cursor position", {{0, "\x1b[?1;2c\x1b[12;40Rq"}}, "q"},
        {"a report split across reads in time", {{0, "\x1b[<0;1"}, {40, "0;5"}, {80, "Mw"}}, "w"},
        {"cut off by a second's pause", {{0, "\x1b[1;"}, {1000, "cd"}}, "cd"},
        {"an SS3 that names no key", {{0, "\x1bOzv"}}, "v"},
        {"a control byte ends a sequence and is read itself", {{0, "\x1b[1\rz"}}, "<Enter>z"},
    };
    expect_decoded(cases);
}

TEST(InputDecoder, KeysSequencesAreKeysWithEscAndAltInTime) {
    // In the malformed row the lead byte \xc3 is dropped but the "(" that broke it off is kept;
    // the stray bytes and the overlong \xe0\x80\x80 vanish, leaving "(!".
    const Case cases[] = {
        {"text and keys", {{0, "a\x1b[Ab\x1bOPc\x1b[1;5A"}}, "a<Up>b<F1>c<Ctrl-Up>"},
        {"a sequence across reads, each byte in time", {{0, "\x1b[2"}, {50, "1~"}}, "<F10>"},
        {"the Linux console's F1", {{0, "\x1b[[A"}}, "<F1>"},
        {"rxvt's Shift-F11, ended by an intermediate byte", {{0, "\x1b[23$k"}}, "<Shift-F11>k"},
        {"a lone Esc", {{0, "\x1b"}}, "<Esc>"},
        {"Esc, then a letter after the wait", {{0, "\x1b"}, {30, "x"}}, "<Esc>x"},
        {"Alt-x", {{0, "\x1bx"}}, "<Alt-X>"},
        {"Esc twice", {{0, "\x1b\x1b"}}, "<Esc><Esc>"},
        {"Alt-F1 as Esc and F1's sequence", {{0, "\x1b\x1bOP"}}, "<Alt-F1>"},
        {"Esc, then a focus report", {{0, "\x1b\x1b[I"}}, "<Esc>"},
        {"Esc three times", {{0, "\x1b\x1b\x1b"}}, "<Esc><Esc><Esc>"},
        {"UTF-8 across reads", {{0, "caf\xc3"}, {1, "\xa9"}}, "caf{82}"},
        {"malformed UTF-8 is dropped", {{0, "\xc3(\xff\xa9\xe0\x80\x80!"}}, "(!"},
        {"a stray lead byte before a character", {{0, "\xe2\xc3\xa9!"}}, "{82}!"},
    };
    expect_decoded(cases);
}

TEST(InputDecoder, APasteIsItsCharacters) {
    // The literal with the Esc inside is split because a hex escape takes in every hex digit after
    // it, and "b" is one. Its last \x1b follows the end mark, so it alone is a key.
    const Case cases[] = {
        {"bracketed", {{0, "\x1b[200~pasted text\r\x1b[201~"}}, "pasted text<Enter>"},
        {"split across reads", {{0, "\x1b[200~pas"}, {5, "ted"}, {10, "\x1b[201"}, {12, "~!"}}, "pasted!"},
        {"an Esc, an Alt form and a key's sequence inside make no key",
         {{0,
           "\x1b[200~a\x1b"
           "b\x1b[Ac\x1b\x1b\x1b[201~\x1b"}},
         "abc<Esc>"},
        {"without its end, over once the terminal is quiet", {{0, "\x1b[200~ab"}, {600, "\x1b"}}, "ab<Esc>"},
    };
    expect_decoded(cases);
    const std::string long_paste(5000, 'p');
    EXPECT_EQ(decoded({{0, "\x1b[200~" + long_paste + "\x1b[201~"}}), long_paste);
}

TEST(InputDecoder, WhatWaitsIsDueAtItsDeadline) {
    InputDecoder decoder;
    std::deque<uint16_t> keys;
    EXPECT_EQ(decoder.deadline_ns(), InputDecoder::kNever);
    decoder.feed("\x1b", 100 * kMs, &keys);
    EXPECT_EQ(decoder.deadline_ns(), 100 * kMs + InputDecoder::kEscapeWaitNs);
    decoder.expire(decoder.deadline_ns() - 1, &keys);
    EXPECT_TRUE(keys.empty()) << "not yet";
    // Ten milliseconds later the Esc must still be waiting, so these bytes turn it into the start
    // of a sequence. The deadline then counts from this feed and uses the sequence wait.
    decoder.feed("[1", 110 * kMs, &keys);
    EXPECT_EQ(decoder.deadline_ns(), 110 * kMs + InputDecoder::kSequenceWaitNs);
    // Expiring exactly at the deadline is enough, and afterwards nothing may wait. The Esc fed
    // next shows that the decoder starts afresh.
    decoder.expire(decoder.deadline_ns(), &keys);
    EXPECT_TRUE(keys.empty()) << "a sequence cut off is no key";
    EXPECT_EQ(decoder.deadline_ns(), InputDecoder::kNever);
    decoder.feed("\x1b", 300 * kMs, &keys);
    decoder.expire(300 * kMs + InputDecoder::kEscapeWaitNs, &keys);
    EXPECT_EQ(as_text(keys), "<Esc>");
}

// What the terminal's description binds is a key too; the extra sequences
// keep their meaning over it.
TEST(InputDecoder, TheTerminalsOwnSequencesAreKeys) {
    // Only the first binding is new and gives F5. The decoder already has a meaning for the other
    // two, so "\x1b[A" stays Up rather than F1, and "\x7f" does not become F10.
    const InputDecoder decoder({{"\x1b[99~", host::TerminalKey::code(KEY_F(5))},
                                {"\x1b[A", host::TerminalKey::code(KEY_F(1))},
                                {"\x7f", host::TerminalKey::code(KEY_F(10))}});
    EXPECT_EQ(decoded({{0, "\x1b[99~\x1b[A\x7f"}}, decoder), "<F5><Up>[0E08]");
}

}  // namespace
