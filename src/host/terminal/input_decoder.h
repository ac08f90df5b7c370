// What the sysop's terminal sends, taken apart into BIOS key words: UTF-8
// characters, the sequences of function and editing keys, and everything
// else a terminal reports that is no key (focus changes, mouse reports,
// answers to queries), read whole and dropped.
//
// An escape sequence is ESC [ (CSI) or ESC O (SS3), parameter bytes (30h-3Fh)
// and intermediate bytes (20h-2Fh), then a final byte (40h-7Eh); the Linux
// console's F1 to F5 put another '[' first, and an X10 mouse report has three
// bytes of its own after ESC [ M. A byte that cannot be in a sequence ends it
// and is read on its own. A bracketed paste (ESC [ 200 ~ ... ESC [ 201 ~) is
// its characters, the markers dropped, with no Esc or Alt key made of what it
// holds. ESC with nothing behind it for a moment is the Esc key, ESC before a
// character or a key's sequence that key with Alt; a sequence whose next
// byte does not come in time is cut off and dropped, and what comes after it
// is read afresh.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/terminal/key_map.h"

namespace host {

// A sequence a key sends, as the terminal's description binds it.
struct KnownSequence {
    std::string sequence;
    TerminalKey key;
};

class InputDecoder {
public:
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    // How long an ESC waits for what it begins, and each further byte of a
    // sequence for the next.
    static constexpr int64_t kEscapeWaitNs = 25'000'000;
    static constexpr int64_t kSequenceWaitNs = 100'000'000;
    // A paste whose end marker never came is over once the terminal has been
    // quiet this long (so that the Esc key works again).
    static constexpr int64_t kPasteQuietNs = 500'000'000;

    // The extra sequences (key_map.h) and then the terminal's own; where two
    // bind the same bytes, the first wins.
    explicit InputDecoder(const std::vector<KnownSequence>& terminal_sequences = {});

    // Bytes as they arrived at now_ns; the keys they complete are appended.
    void feed(std::string_view bytes, int64_t now_ns, std::deque<uint16_t>* keys);
    // Decides what has waited its time by now_ns (a lone Esc, a sequence cut
    // off); call it whenever the terminal is looked at.
    void expire(int64_t now_ns, std::deque<uint16_t>* keys);
    // When expire() next has something to decide; kNever when nothing waits.
    int64_t deadline_ns() const { return m_state == State::kGround ? kNever : m_deadline_ns; }

private:
    enum class State { kGround, kEscape, kSequence, kMouse, kUtf8 };

    void take(uint8_t byte, int64_t now_ns, std::deque<uint16_t>* keys);
    void take_in_ground(uint8_t byte, std::deque<uint16_t>* keys);
    void take_after_escape(uint8_t byte, int64_t now_ns, std::deque<uint16_t>* keys);
    // false when the byte cannot be in the sequence and is to be read again.
    bool take_in_sequence(uint8_t byte, std::deque<uint16_t>* keys);
    void finish_sequence(std::deque<uint16_t>* keys);
    void character(char32_t c, std::deque<uint16_t>* keys);
    void key(const TerminalKey& key, std::deque<uint16_t>* keys);
    void escape_keys(int count, std::deque<uint16_t>* keys);
    // Of ESC ESC, the first is the Esc key when the second makes no Alt form.
    void lone_first_escape(std::deque<uint16_t>* keys);

    std::unordered_map<std::string, TerminalKey> m_known;
    std::set<std::string> m_prefixes;  // every proper beginning of a known sequence

    State m_state = State::kGround;
    int64_t m_deadline_ns = kNever;
    int m_escapes = 0;  // ESCs before what is being read: 1, or 2 for Alt and a key's sequence
    std::string m_sequence;
    bool m_first_parameter = true;
    int m_mouse_bytes = 0;
    char32_t m_code_point = 0;
    int m_utf8_left = 0;
    char32_t m_utf8_least = 0;  // the least code point the form may carry (no overlong forms)
    bool m_pasting = false;
    int64_t m_last_byte_ns = 0;
};

}  // namespace host
