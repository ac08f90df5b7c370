#include "host/terminal/input_decoder.h"

#include <optional>

namespace host {

namespace {
constexpr uint8_t kEsc = 0x1B;
constexpr const char* kPasteStart = "\x1b[200~";
constexpr const char* kPasteEnd = "\x1b[201~";
constexpr const char* kX10Mouse = "\x1b[M";  // then the button, the column and the row, a byte each
constexpr int kX10MouseBytes = 3;

bool parameter_byte(uint8_t byte) {
    return byte >= 0x30 && byte <= 0x3F;
}
bool intermediate_byte(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x2F;
}
bool final_byte(uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}
}  // namespace

InputDecoder::InputDecoder(const std::vector<KnownSequence>& terminal_sequences) {
    const auto extras = extra_sequences();
    std::vector<KnownSequence> all;
    for (size_t i = 0; i < extras.size(); ++i)
        all.push_back({extras[i].sequence, TerminalKey::code(kExtraKeyCodeBase + static_cast<int>(i))});
    all.insert(all.end(), terminal_sequences.begin(), terminal_sequences.end());
    for (const KnownSequence& known : all) {
        // Only escape sequences are looked up; single bytes are characters.
        if (known.sequence.size() < 2 || static_cast<uint8_t>(known.sequence[0]) != kEsc) continue;
        if (!m_known.emplace(known.sequence, known.key).second) continue;
        for (size_t length = 1; length < known.sequence.size(); ++length)
            m_prefixes.insert(known.sequence.substr(0, length));
    }
}

void InputDecoder::feed(std::string_view bytes, int64_t now_ns, std::deque<uint16_t>* keys) {
    expire(now_ns, keys);
    if (m_pasting && now_ns - m_last_byte_ns > kPasteQuietNs) m_pasting = false;
    for (char byte : bytes) take(static_cast<uint8_t>(byte), now_ns, keys);
    if (!bytes.empty()) m_last_byte_ns = now_ns;
}

void InputDecoder::expire(int64_t now_ns, std::deque<uint16_t>* keys) {
    if (m_state == State::kGround || now_ns < m_deadline_ns) return;
    switch (m_state) {
        case State::kEscape: escape_keys(m_escapes, keys); break;
        case State::kSequence: lone_first_escape(keys); break;  // cut off: dropped
        default: break;  // a mouse report or a character cut off: dropped
    }
    m_state = State::kGround;
    m_escapes = 0;
}

void InputDecoder::take(uint8_t byte, int64_t now_ns, std::deque<uint16_t>* keys) {
    switch (m_state) {
        case State::kGround: take_in_ground(byte, keys); break;
        case State::kEscape: take_after_escape(byte, now_ns, keys); break;
        case State::kSequence:
            if (!take_in_sequence(byte, keys)) {
                // A byte that cannot be in a sequence ends it, cut off, and
                // is read on its own.
                lone_first_escape(keys);
                m_state = State::kGround;
                m_escapes = 0;
                take_in_ground(byte, keys);
            }
            break;
        case State::kMouse:
            if (--m_mouse_bytes == 0) m_state = State::kGround;
            break;
        case State::kUtf8:
            if ((byte & 0xC0) != 0x80) {  // the character is cut short: dropped
                m_state = State::kGround;
                take_in_ground(byte, keys);
                break;
            }
            m_code_point = m_code_point << 6 | (byte & 0x3F);
            if (--m_utf8_left > 0) break;
            m_state = State::kGround;
            if (m_code_point >= m_utf8_least && m_code_point <= 0x10FFFF &&
                (m_code_point < 0xD800 || m_code_point > 0xDFFF))
                character(m_code_point, keys);
            break;
    }
    if (m_state != State::kGround)
        m_deadline_ns = now_ns + (m_state == State::kEscape ? kEscapeWaitNs : kSequenceWaitNs);
}

void InputDecoder::take_in_ground(uint8_t byte, std::deque<uint16_t>* keys) {
    if (byte == kEsc) {
        m_state = State::kEscape;
        m_escapes = 1;
    } else if (byte < 0x80) {
        character(byte, keys);
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        m_state = State::kUtf8;
        m_utf8_left = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        m_code_point = byte & (0x3F >> m_utf8_left);
        m_utf8_least = m_utf8_left == 3 ? 0x10000 : m_utf8_left == 2 ? 0x800 : 0x80;
    }
    // Else a byte that begins no UTF-8 character: dropped.
}

void InputDecoder::take_after_escape(uint8_t byte, int64_t now_ns, std::deque<uint16_t>* keys) {
    if (byte == kEsc) {
        // ESC ESC may be Alt and a key's sequence: the first is the Esc key
        // only if a third comes, or nothing that makes a key.
        lone_first_escape(keys);
        m_escapes = 2;
        return;
    }
    if (byte == '[' || byte == 'O') {
        m_state = State::kSequence;
        m_sequence.assign({static_cast<char>(kEsc), static_cast<char>(byte)});
        m_first_parameter = true;
        return;
    }
    lone_first_escape(keys);
    m_state = State::kGround;
    m_escapes = 0;
    if (!m_pasting) {
        std::optional<uint16_t> alt;
        if (byte < 0x80) alt = bios_alt_key_word(TerminalKey::character(byte));
        if (alt) {
            keys->push_back(*alt);
            return;
        }
        key(TerminalKey::character(kEsc), keys);
    }
    take(byte, now_ns, keys);
}

bool InputDecoder::take_in_sequence(uint8_t byte, std::deque<uint16_t>* keys) {
    const bool ss3 = m_sequence[1] == 'O';
    const bool first = m_first_parameter;
    m_first_parameter = false;
    if (parameter_byte(byte) || (!ss3 && intermediate_byte(byte)) || (!ss3 && first && byte == '[')) {
        m_sequence.push_back(static_cast<char>(byte));
        // A key whose sequence ends in an intermediate byte (rxvt's
        // Shift-F11, ESC [ 2 3 $) is known when nothing longer begins with it.
        if (intermediate_byte(byte) && m_known.count(m_sequence) != 0 && m_prefixes.count(m_sequence) == 0)
            finish_sequence(keys);
        return true;
    }
    if (!final_byte(byte)) return false;
    m_sequence.push_back(static_cast<char>(byte));
    finish_sequence(keys);
    return true;
}

void InputDecoder::finish_sequence(std::deque<uint16_t>* keys) {
    m_state = State::kGround;
    const bool alt = m_escapes == 2;
    m_escapes = 0;
    if (m_sequence == kPasteStart || m_sequence == kPasteEnd) {
        if (alt) escape_keys(1, keys);
        m_pasting = m_sequence == kPasteStart;
        return;
    }
    if (alt && !m_pasting) {
        const auto known = m_known.find(m_sequence);
        std::optional<uint16_t> word;
        if (known != m_known.end()) word = bios_alt_key_word(known->second);
        if (word) {
            keys->push_back(*word);
            return;
        }
        escape_keys(1, keys);  // Esc, then the key (or the report) on its own
    }
    if (m_sequence == kX10Mouse) {
        m_state = State::kMouse;
        m_mouse_bytes = kX10MouseBytes;
        return;
    }
    const auto known = m_known.find(m_sequence);
    if (known != m_known.end() && !m_pasting) key(known->second, keys);
    // Anything else a terminal reports is no key: dropped.
}

void InputDecoder::character(char32_t c, std::deque<uint16_t>* keys) {
    key(TerminalKey::character(c), keys);
}

void InputDecoder::key(const TerminalKey& key, std::deque<uint16_t>* keys) {
    if (std::optional<uint16_t> word = bios_key_word(key)) keys->push_back(*word);
}

void InputDecoder::escape_keys(int count, std::deque<uint16_t>* keys) {
    if (m_pasting) return;  // what a paste holds makes no Esc key
    for (int i = 0; i < count; ++i) key(TerminalKey::character(kEsc), keys);
}

void InputDecoder::lone_first_escape(std::deque<uint16_t>* keys) {
    if (m_escapes == 2) escape_keys(1, keys);
}

}  // namespace host
