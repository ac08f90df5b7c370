/*
 * Translates the door's output for a UTF-8 caller and decodes what a UTF-8 or utf8-in caller
 * types, both through the one m_buffer. The decoders keep split sequences and dropped characters
 * between reads; tick ends a utf8-in wait, and note_dropped reports the losses.
 */
#include "host/lines/charset_stage.h"

#include <cstring>
#include <string>

namespace host {

CharsetStage::CharsetStage(Charset charset) : m_charset(charset) {}

void CharsetStage::send(Bytes bytes) {
    if (m_charset != Charset::kUtf8) {
        to_wire(bytes);
        return;
    }
    m_buffer.clear();
    append_as_utf8(bytes.data(), bytes.size(), &m_buffer);
    to_wire(m_buffer);
}

void CharsetStage::receive(Bytes bytes) {
    if (m_charset == Charset::kUtf8) {
        // One byte read can yield three: with E2 80 waiting from before, A6 completes the
        // ellipsis, which becomes "...".
        m_buffer.resize(bytes.size() + Utf8Decoder::kMaxGrowth);
        m_buffer.resize(m_decoder.decode(bytes.data(), bytes.size(), m_buffer.data()));
        note_dropped(m_decoder.dropped());
    } else if (m_charset == Charset::kUtf8In) {
        m_buffer.resize(bytes.size() + Utf8InDecoder::kMaxGrowth);
        m_buffer.resize(m_in_decoder.decode(bytes.data(), bytes.size(), m_buffer.data()));
        m_waiting_since_ns = m_in_decoder.waiting() ? line_now_ns() : -1;
        note_dropped(m_in_decoder.dropped());
    } else {
        to_door(bytes);
        return;
    }
    to_door(m_buffer);
}

// Told at the Enter that ends what they were dropped from (the lines of a
// paste read at once are told together), so a caller's emoji typed one by
// one make one line of the log.
void CharsetStage::note_dropped(const DroppedCharacters& dropped) {
    // Without an Enter in this read the count stays in the decoder: three emoji typed singly are
    // told as "dropped 3 characters" once Enter comes.
    if (dropped.count == 0 || !std::memchr(m_buffer.data(), '\r', m_buffer.size())) return;
    std::string note = "dropped " + std::to_string(dropped.count) +
                       (dropped.count == 1 ? " character" : " characters") +
                       " the caller typed that code page 437 has no form for: " + dropped.names();
    tell({LineNews::Kind::kSysopNote, note, false});
    m_decoder.forget_dropped();
    m_in_decoder.forget_dropped();
}

void CharsetStage::tick(int64_t now_ns) {
    // A lone C3h from a code page 437 terminal looks like the start of a sequence; after 100 ms it
    // goes to the door as C3h.
    if (m_waiting_since_ns < 0 || now_ns - m_waiting_since_ns < kSequenceWaitNs) return;
    m_waiting_since_ns = -1;
    uint8_t bytes[4];
    to_door({bytes, m_in_decoder.release(bytes)});
}

void CharsetStage::hear(const LineNews& news) {
    if (news.kind == LineNews::Kind::kCharsetSettled && m_charset == Charset::kCp437 && news.utf8)
        m_charset = Charset::kUtf8;
}

}  // namespace host
