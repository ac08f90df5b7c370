// Cursor position reports, ESC [ row ; column R, as an ANSI terminal answers
// ESC [ 6 n, picked out of what the caller's terminal sends. Everything
// else is data, in the order it came; a report's first bytes are kept until
// the rest tells whether it is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/lines/line_stage.h"

namespace host {

struct CursorReport {
    int row = 0;
    int column = 0;
};

class CursorReportReader {
public:
    // Reads bytes: reports to *reports while fewer than `wanted` have come
    // (any after that are data), everything else to *data.
    void read(Bytes bytes, size_t wanted, std::vector<uint8_t>* data, std::vector<CursorReport>* reports);
    // The bytes kept as a report's start, given up on: data after all.
    void release(std::vector<uint8_t>* data);
    size_t held() const { return m_count; }

private:
    // ESC [, up to four digits, ';', up to four digits, R.
    static constexpr size_t kLongest = 12;
    enum class Part { kBracket, kRow, kColumn };
    void begin(uint8_t esc);
    // Whether byte goes on with the report begun; then it is kept.
    bool continues(uint8_t byte);

    uint8_t m_bytes[kLongest] = {};
    size_t m_count = 0;
    Part m_part = Part::kBracket;
    int m_digits = 0;  // of the number being read
    CursorReport m_report;
};

}  // namespace host
