/*
 * Packs node messages into bytes and takes them apart again. encode() puts a type byte and a
 * 32-bit length before a body made by one of the encode_ functions; MessageReader::next() cuts
 * such messages out of a buffered stream, and the matching decode_ function reads the body.
 * Numbers go low byte first through put_u32() and get_u32(), so each encoder and its decoder must
 * keep the same field order.
 */
#include "host/node_socket/messages.h"

namespace host::node_socket {

namespace {

// Low byte first, whatever the machine's own order: 300 becomes 2C 01 00 00.
void put_u32(std::string* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The caller must have checked that four bytes remain. The cast to uint8_t keeps a byte of 80h or
// more from being sign-extended into the higher bits.
uint32_t get_u32(const std::string& in, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
    return value;
}

// Texts are carried with a 32-bit length before them.
void put_text(std::string* out, const std::string& text) {
    put_u32(out, static_cast<uint32_t>(text.size()));
    out->append(text);
}

// Needs *at no greater than in.size(), or the subtraction would wrap; the get_ functions keep this
// by moving only over bytes they have checked. The length is compared with what remains rather
// than added to *at, so a huge one cannot overflow. After a failure *at may have moved, so the
// caller must give up on the body.
bool get_text(const std::string& in, size_t* at, std::string* text) {
    if (in.size() - *at < 4) return false;
    uint32_t length = get_u32(in, *at);
    *at += 4;
    if (in.size() - *at < length) return false;
    *text = in.substr(*at, length);
    *at += length;
    return true;
}

// The way through int32_t brings negative values back: FF FF FF FF reads as -1.
bool get_int(const std::string& in, size_t* at, int* value) {
    if (in.size() - *at < 4) return false;
    *value = static_cast<int32_t>(get_u32(in, *at));
    *at += 4;
    return true;
}

constexpr size_t kCellBytes = static_cast<size_t>(pc::Screen::kRows) * pc::Screen::kColumns * 2;
constexpr size_t kScreenBytes = kCellBytes + 4;  // + cursor row, column and shape

}  // namespace

std::string encode(MessageType type, const std::string& body) {
    std::string message;
    message.reserve(kHeaderBytes + body.size());
    message.push_back(static_cast<char>(type));
    put_u32(&message, static_cast<uint32_t>(body.size()));
    message.append(body);
    return message;
}

// Four numbers, then three texts, in the order decode_status() reads them.
std::string encode_status(const NodeStatus& status) {
    std::string body;
    put_u32(&body, static_cast<uint32_t>(status.node));
    put_u32(&body, static_cast<uint32_t>(status.pid));
    put_u32(&body, static_cast<uint32_t>(status.minutes_online));
    put_u32(&body, static_cast<uint32_t>(status.minutes_left));
    put_text(&body, status.caller);
    put_text(&body, status.activity);
    put_text(&body, status.bbs);
    return body;
}

std::optional<NodeStatus> decode_status(const std::string& body) {
    NodeStatus status;
    size_t at = 0;
    // The || chain reads the fields strictly left to right and stops at the first that does not
    // fit. Bytes after the last field are ignored.
    if (!get_int(body, &at, &status.node) || !get_int(body, &at, &status.pid) ||
        !get_int(body, &at, &status.minutes_online) || !get_int(body, &at, &status.minutes_left) ||
        !get_text(body, &at, &status.caller) || !get_text(body, &at, &status.activity) ||
        !get_text(body, &at, &status.bbs))
        return std::nullopt;
    return status;
}

std::string encode_screen(const pc::Screen& screen) {
    std::string body;
    body.reserve(kScreenBytes);
    for (const pc::Cell& cell : screen.cells()) {
        body.push_back(static_cast<char>(cell.ch));
        body.push_back(static_cast<char>(cell.attr));
    }
    // Row and column take one byte each, the shape two with the low byte first.
    body.push_back(static_cast<char>(screen.cursor_row));
    body.push_back(static_cast<char>(screen.cursor_column));
    body.push_back(static_cast<char>(screen.cursor_shape & 0xFF));
    body.push_back(static_cast<char>(screen.cursor_shape >> 8));
    return body;
}

bool decode_screen(const std::string& body, pc::Screen* screen) {
    // The exact size is required, so the reads below need no bounds checks of their own.
    if (body.size() != kScreenBytes) return false;
    size_t at = 0;
    for (int row = 0; row < pc::Screen::kRows; ++row) {
        for (int column = 0; column < pc::Screen::kColumns; ++column) {
            pc::Cell& cell = screen->at(row, column);
            cell.ch = static_cast<uint8_t>(body[at++]);
            cell.attr = static_cast<uint8_t>(body[at++]);
        }
    }
    int row = static_cast<uint8_t>(body[at++]);
    int column = static_cast<uint8_t>(body[at++]);
    if (row >= pc::Screen::kRows || column >= pc::Screen::kColumns) return false;
    screen->cursor_row = row;
    screen->cursor_column = column;
    uint16_t shape = static_cast<uint8_t>(body[at]);
    shape = static_cast<uint16_t>(shape | (static_cast<uint8_t>(body[at + 1]) << 8));
    screen->cursor_shape = shape;
    screen->touch();
    return true;
}

std::string encode_call_end(const CallEnd& end) {
    std::string body;
    put_u32(&body, static_cast<uint32_t>(end.exit_code));
    put_text(&body, end.how);
    return body;
}

std::optional<CallEnd> decode_call_end(const std::string& body) {
    CallEnd end;
    size_t at = 0;
    if (!get_int(body, &at, &end.exit_code) || !get_text(body, &at, &end.how)) return std::nullopt;
    return end;
}

std::string encode_int(int32_t value) {
    std::string body;
    put_u32(&body, static_cast<uint32_t>(value));
    return body;
}

// Unlike the status and call-end bodies, this one must be exactly four bytes long.
std::optional<int32_t> decode_int(const std::string& body) {
    if (body.size() != 4) return std::nullopt;
    return static_cast<int32_t>(get_u32(body, 0));
}

// nullopt means either that the message is not complete yet or that the stream is broken. An
// incomplete one stays in the buffer for a later call: with a length of 10, nothing is returned
// until the header and all 10 bytes are there.
std::optional<Message> MessageReader::next() {
    if (m_broken) return std::nullopt;
    size_t available = m_buffer.size() - m_start;
    if (available < kHeaderBytes) return std::nullopt;
    uint32_t length = get_u32(m_buffer, m_start + 1);
    // Checked before waiting for the body, so an absurd length does not make the reader buffer
    // without end. The break is permanent, because without a believable length the start of the
    // next message cannot be found.
    if (length > kMaxMessageBytes) {
        m_broken = true;
        return std::nullopt;
    }
    if (available < kHeaderBytes + length) return std::nullopt;
    Message message{static_cast<MessageType>(m_buffer[m_start]),
                    m_buffer.substr(m_start + kHeaderBytes, length)};
    m_start += kHeaderBytes + length;
    // What was read is dropped once it is most of the buffer.
    if (m_start > 4096 && m_start * 2 > m_buffer.size()) {
        // Erasing moves the unread rest, so it waits until that rest is smaller than what is
        // dropped. With 5000 bytes read, a buffer of 8000 is cut to 3000, while one of 12000 is
        // left alone.
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    return message;
}

}  // namespace host::node_socket
