/*
 * Passes the line's bytes through the translation its character set asks for, with code page 437
 * going through untouched. Under utf8-in an unfinished sequence from the caller starts a wait,
 * which tick ends by handing its bytes on as they came.
 */
#include "host/lines/charset_filter.h"

namespace host {

CharsetFilter::CharsetFilter(Charset charset) : m_charset(charset) {}

void CharsetFilter::send(Bytes bytes) {
    if (m_charset != Charset::kUtf8) {
        to_wire(bytes);
        return;
    }
    m_buffer.clear();
    append_as_utf8(bytes.data(), bytes.size(), &m_buffer);
    to_wire(m_buffer);
}

void CharsetFilter::receive(Bytes bytes) {
    if (m_charset == Charset::kUtf8) {
        m_buffer.resize(bytes.size());
        m_buffer.resize(m_decoder.decode(bytes.data(), bytes.size(), m_buffer.data()));
    } else if (m_charset == Charset::kUtf8In) {
        m_buffer.resize(bytes.size() + Utf8InDecoder::kMaxGrowth);
        m_buffer.resize(m_in_decoder.decode(bytes.data(), bytes.size(), m_buffer.data()));
        m_waiting_since_ns = m_in_decoder.waiting() ? line_now_ns() : -1;
    } else {
        to_door(bytes);
        return;
    }
    to_door(m_buffer);
}

void CharsetFilter::tick(int64_t now_ns) {
    // A negative time means that no sequence is waiting.
    if (m_waiting_since_ns < 0 || now_ns - m_waiting_since_ns < kSequenceWaitNs) return;
    m_waiting_since_ns = -1;
    uint8_t bytes[4];
    to_door({bytes, m_in_decoder.release(bytes)});
}

void CharsetFilter::hear(const LineNews& news) {
    // Only a filter still at code page 437 follows the news; utf8-in keeps its setting.
    if (news.kind == LineNews::Kind::kCharsetSettled && m_charset == Charset::kCp437 && news.utf8)
        m_charset = Charset::kUtf8;
}

}  // namespace host
