/*
 * Matches position reports one byte at a time: read() opens a candidate at ESC, continues() checks
 * and keeps what follows, and release() turns the kept bytes into data when the match fails. The
 * state outlives a call, so a report split over two reads is still found. A candidate may stay
 * open when the bytes run out, and then the caller decides when to give it up.
 */
#include "host/lines/cursor_report.h"

namespace host {

namespace {
constexpr uint8_t kEsc = 0x1B;
constexpr int kMostDigits = 4;
}  // namespace

void CursorReportReader::read(Bytes bytes, size_t wanted, std::vector<uint8_t>* data,
                              std::vector<CursorReport>* reports) {
    for (uint8_t byte : bytes) {
        if (m_count > 0) {
            if (continues(byte)) {
                if (byte != 'R') continue;
                reports->push_back(m_report);
                m_count = 0;
                continue;
            }
            // The byte that broke the match is looked at afresh below: in ESC ESC [ 5 ; 1 R the
            // first ESC becomes data and the second opens the report.
            release(data);  // not a report after all: what was kept is data
        }
        if (byte == kEsc && reports->size() < wanted)
            begin(byte);
        else
            data->push_back(byte);
    }
}

void CursorReportReader::begin(uint8_t esc) {
    m_bytes[0] = esc;
    m_count = 1;
    m_part = Part::kBracket;
    m_digits = 0;
    m_report = {};
}

bool CursorReportReader::continues(uint8_t byte) {
    const bool digit = byte >= '0' && byte <= '9';
    bool goes_on = false;
    switch (m_part) {
        case Part::kBracket:
            goes_on = byte == '[';
            if (goes_on) m_part = Part::kRow;
            break;
        case Part::kRow:
            if (digit && m_digits < kMostDigits) {
                m_report.row = m_report.row * 10 + (byte - '0');
                ++m_digits;
                goes_on = true;
            } else if (byte == ';' && m_digits > 0) {
                m_part = Part::kColumn;
                m_digits = 0;
                goes_on = true;
            }
            break;
        case Part::kColumn:
            if (digit && m_digits < kMostDigits) {
                m_report.column = m_report.column * 10 + (byte - '0');
                ++m_digits;
                goes_on = true;
            } else {
                goes_on = byte == 'R' && m_digits > 0;
            }
            break;
    }
    // Cannot overrun m_bytes: ESC, [, four digits, ;, four digits and R make exactly kLongest, 12.
    if (goes_on) m_bytes[m_count++] = byte;
    return goes_on;
}

void CursorReportReader::release(std::vector<uint8_t>* data) {
    data->insert(data->end(), m_bytes, m_bytes + m_count);
    m_count = 0;
}

}  // namespace host
