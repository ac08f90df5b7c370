// The parser quillo comments reads comment.txt with, on any text: the same
// blocks and findings however the text is cut into pieces, every line it shows
// a whole line of the input (never blank, never longer than the longest kept),
// findings in order within the file's lines, a block's lines handed on as
// many as it says, and what it shows as JSON and on a UTF-8 terminal free of
// control bytes.
//
// The same again with each piece read where it lies, followed by bytes that
// are not the text's (line ends), as the reader hands it on.
//
// Input: one byte that sets the size of the pieces (1 to 256), then the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "monitor/comments/comment_blocks.h"
#include "monitor/comments/comment_text.h"

namespace {

using monitor::comments::BlockHeader;
using monitor::comments::BlockParser;
using monitor::comments::Finding;

// Bytes of 0x80 and up pass, so UTF-8 sequences do not count as controls, while a tab passes and a
// line feed or ESC does not. Without the cast, a platform with signed char would see high bytes as
// negative, below 0x20.
bool free_of_controls(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<uint8_t>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

class Checker : public monitor::comments::BlockSink {
public:
    Checker(std::string_view text, long lines) : m_text(text), m_lines(lines) {}

    void begin_block(const BlockHeader& header) override {
        quillo_fuzz::require(!m_in_block, "a block began inside a block");
        quillo_fuzz::require(header.line >= m_last_line && header.line + 3 <= m_lines + 1,
                             "a block out of order");
        quillo_fuzz::require(header.month >= 1 && header.month <= 12 && header.day >= 1 && header.day <= 31 &&
                                 header.year >= 1980 && header.year <= 2079,
                             "a block with a date the header cannot hold");
        m_in_block = true;
        m_last_line = header.line;
        transcript += "[" + header.date + header.time + std::string(header.caller) + "]";
        check_shown(header.caller);
    }
    void block_lines(std::string_view lines, size_t count) override {
        quillo_fuzz::require(m_in_block, "lines outside a block");
        size_t found = 0;
        for (size_t end = lines.find('\n'); end != std::string_view::npos; end = lines.find('\n')) {
            block_line(lines.substr(0, end - (end > 0 && lines[end - 1] == '\r')));
            lines.remove_prefix(end + 1);
            ++found;
        }
        quillo_fuzz::require(found == count && lines.empty(), "a block's lines not as many as said");
    }
    void end_block() override {
        quillo_fuzz::require(m_in_block, "a block ended twice");
        m_in_block = false;
        transcript += "[end]";
    }
    void finding(const Finding& finding) override {
        quillo_fuzz::require(finding.first_line >= 1 && finding.first_line <= finding.last_line &&
                                 finding.last_line <= m_lines,
                             "a finding outside the file's lines");
        quillo_fuzz::require(finding.first_line >= m_last_finding, "findings out of order");
        m_last_finding = finding.first_line;
        transcript += "!" + std::to_string(static_cast<int>(finding.kind)) + ":" +
                      std::to_string(finding.first_line) + "-" + std::to_string(finding.last_line);
    }
    void done() const { quillo_fuzz::require(!m_in_block, "a block left open at the end"); }

    std::string transcript;

private:
    void block_line(std::string_view line) {
        quillo_fuzz::require(!line.empty() && line.size() <= BlockParser::kLongestLine,
                             "a line blank or too long");
        quillo_fuzz::require(m_text.find(line) != std::string_view::npos, "a line the text does not hold");
        transcript += std::string(line) + "\n";
        check_shown(line);
    }
    void check_shown(std::string_view cp437) {
        std::string json;
        monitor::comments::append_json_string(cp437, &json);
        quillo_fuzz::require(free_of_controls(json), "a control byte in JSON");
        std::string utf8;
        m_utf8.append(cp437, &utf8);
        quillo_fuzz::require(free_of_controls(utf8), "a control byte on the terminal");
    }

    // A view, not a copy: the text must outlive the checker.
    std::string_view m_text;
    long m_lines;
    bool m_in_block = false;
    long m_last_line = 0;
    long m_last_finding = 0;
    monitor::comments::TextTranslator m_utf8{monitor::comments::OutputCharset::kUtf8, "UTF-8"};
};

std::string parse(std::string_view text, long lines, size_t piece, bool where_it_lies) {
    Checker checker(text, lines);
    BlockParser parser(checker);
    for (size_t at = 0; at < text.size(); at += piece) {
        std::string_view bytes = text.substr(at, piece);
        if (!where_it_lies) {
            parser.feed(bytes);
            continue;
        }
        std::string padded = std::string(bytes) + std::string(monitor::comments::kPadding, '\n');
        parser.feed_padded(std::string_view(padded).substr(0, bytes.size()));
    }
    parser.finish();
    checker.done();
    return checker.transcript;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    size_t piece = static_cast<size_t>(data[0]) + 1;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
    std::string whole = parse(text, lines, text.size() + 1, false);
    quillo_fuzz::require(parse(text, lines, piece, false) == whole, "the pieces changed what was parsed");
    quillo_fuzz::require(parse(text, lines, piece, true) == whole,
                         "reading the pieces where they lie changed what was parsed");
    return 0;
}
