// quillo comments: the command line, the filters, and the two forms of
// output, text for the sysop's terminal and JSON lines for a script.
#include "monitor/comments/comments_command.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "host/command_line.h"
#include "host/descriptors.h"
#include "monitor/comments/comment_blocks.h"
#include "monitor/comments/comment_text.h"

namespace monitor {

namespace comments {

namespace {

constexpr const char* kDefaultFile = "comment.txt";
constexpr const char* kUsage =
    "usage: quillo comments [--since DATE] [--caller NAME] [--json] [--charset CHARSET] [FILE]\n"
    "Shows the comments callers left in FILE (default comment.txt in the current\n"
    "directory; - reads standard input), block by block: date, time and caller,\n"
    "then the lines, in the terminal's character set. Nodes may go on appending.\n"
    "  --since DATE      only blocks dated DATE or later: YYYY-MM-DD, MM/DD/YY or\n"
    "                    MM/DD/YYYY\n"
    "  --caller NAME     only blocks whose caller's name holds NAME, A to Z in\n"
    "                    either case (as the door finds an earlier commenter)\n"
    "  --json            one JSON object per line and block, in UTF-8:\n"
    "                    {\"date\":\"YYYY-MM-DD\",\"time\":\"HH:MM:SS\",\"caller\":\"...\",\"lines\":[...]}\n"
    "  --charset CHARSET auto (the locale's: UTF-8, or its own character set with\n"
    "                    ASCII stand-ins), utf8, cp437 (the bytes as written) or ascii\n"
    "Text that is not a comment block is told on standard error with its line\n"
    "numbers, and the reading goes on.\n"
    "Exit codes: 0 read; 1 read, with warnings on standard error; 2 a bad command\n"
    "line; 3 no FILE; 4 FILE cannot be read, or the output not written.\n";

struct Date {
    int year = 0, month = 0, day = 0;
    bool operator<=(const Date& other) const {
        if (year != other.year) return year < other.year;
        if (month != other.month) return month < other.month;
        return day <= other.day;
    }
};

bool leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Digits only, exactly `count` of them.
bool number_of(std::string_view text, size_t count, int* value) {
    if (text.size() != count) return false;
    *value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        *value = *value * 10 + (c - '0');
    }
    return true;
}

// YYYY-MM-DD, MM/DD/YY (as the log writes it; 80 to 99 are 19xx) or MM/DD/YYYY.
std::optional<Date> parse_date(std::string_view text) {
    Date date;
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        if (!number_of(text.substr(0, 4), 4, &date.year) || !number_of(text.substr(5, 2), 2, &date.month) ||
            !number_of(text.substr(8, 2), 2, &date.day))
            return std::nullopt;
    } else if ((text.size() == 8 || text.size() == 10) && text[2] == '/' && text[5] == '/') {
        if (!number_of(text.substr(0, 2), 2, &date.month) || !number_of(text.substr(3, 2), 2, &date.day) ||
            !number_of(text.substr(6), text.size() - 6, &date.year))
            return std::nullopt;
        if (text.size() == 8) date.year += date.year >= 80 ? 1900 : 2000;
    } else {
        return std::nullopt;
    }
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > kDays[date.month - 1] ||
        (date.month == 2 && date.day == 29 && !leap(date.year)))
        return std::nullopt;
    return date;
}

// A to Z as a to z, every other byte as it is: the case rule of the door's
// earlier-commenter search.
std::string fold_case(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return folded;
}

// A number of at most `digits` digits, with leading zeros.
void append_number(int value, int digits, std::string* out) {
    char text[8];
    for (int at = digits - 1; at >= 0; --at, value /= 10) text[at] = static_cast<char>('0' + value % 10);
    out->append(text, static_cast<size_t>(digits));
}

// Buffered writes to a descriptor; the first failure stops them.
class Output {
public:
    explicit Output(int fd) : m_fd(fd) { m_buffer.reserve(kFlushBytes * 2); }
    std::string& buffer() { return m_buffer; }
    void flush_when_full() {
        if (m_buffer.size() >= kFlushBytes) flush();
    }
    bool flush() {
        size_t done = 0;
        while (m_error == 0 && done < m_buffer.size()) {
            ssize_t put = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0)
                m_error = put < 0 ? errno : EIO;
            else
                done += static_cast<size_t>(put);
        }
        m_buffer.clear();
        return m_error == 0;
    }
    int error() const { return m_error; }

private:
    static constexpr size_t kFlushBytes = size_t{256} * 1024;
    int m_fd;
    std::string m_buffer;
    int m_error = 0;
};

struct Filters {
    std::optional<Date> since;
    std::optional<std::string> caller;  // folded, code page 437
    bool json = false;
};

// The blocks that pass the filters, written as they stream by; what is not a
// block told on standard error, after what came before it.
class Printer : public BlockSink {
public:
    Printer(const Filters& filters, const TextTranslator& text, const std::string& file, int out_fd,
            int err_fd)
        : m_filters(filters), m_text(text), m_file(file), m_out(out_fd), m_err_fd(err_fd) {}

    void begin_block(const BlockHeader& header) override {
        m_showing = passes(header);
        if (!m_showing) return;
        std::string& out = m_out.buffer();
        m_first_line = true;
        if (m_filters.json) {
            out += "{\"date\":\"";
            append_number(header.year, 4, &out);
            out += '-';
            append_number(header.month, 2, &out);
            out += '-';
            append_number(header.day, 2, &out);
            out += "\",\"time\":\"";
            out += header.time;
            out += "\",\"caller\":\"";
            append_json_string(header.caller, &out);
            out += "\",\"lines\":[";
        } else {
            if (m_blocks_shown > 0) out += '\n';
            out += header.date;
            out += ' ';
            out += header.time;
            out += "  ";
            m_text.append(header.caller, &out);
            out += '\n';
        }
    }
    void block_line(std::string_view line) override {
        if (!m_showing) return;
        std::string& out = m_out.buffer();
        if (m_filters.json) {
            out += m_first_line ? "\"" : ",\"";
            append_json_string(line, &out);
            out += '"';
        } else {
            out += "  ";
            m_text.append(line, &out);
            out += '\n';
        }
        m_first_line = false;
        m_out.flush_when_full();
    }
    void end_block() override {
        if (!m_showing) return;
        if (m_filters.json) m_out.buffer() += "]}\n";
        ++m_blocks_shown;
        m_showing = false;
        m_out.flush_when_full();
    }
    void finding(const Finding& finding) override {
        std::string where = std::to_string(finding.first_line);
        if (finding.last_line != finding.first_line) {
            where += '-';
            where += std::to_string(finding.last_line);
        }
        warn(where + ": " + describe(finding.kind));
    }

    // A warning after what is written so far, so the two read in order on
    // one terminal.
    void warn(const std::string& text) {
        if (!m_out.flush()) return;  // no reader is left for what it is about
        host::write_all(m_err_fd, "quillo comments: " + m_file + ":" + text + "\n");
        ++m_warnings;
    }
    bool finish() { return m_out.flush(); }
    int output_error() const { return m_out.error(); }
    int warnings() const { return m_warnings; }

private:
    bool passes(const BlockHeader& header) const {
        if (m_filters.since && !(*m_filters.since <= Date{header.year, header.month, header.day}))
            return false;
        if (m_filters.caller && fold_case(header.caller).find(*m_filters.caller) == std::string::npos)
            return false;
        return true;
    }

    const Filters& m_filters;
    const TextTranslator& m_text;
    std::string m_file;
    Output m_out;
    int m_err_fd;
    bool m_showing = false;
    bool m_first_line = true;
    long m_blocks_shown = 0;
    int m_warnings = 0;
};

int usage_error(int err_fd, const std::string& text) {
    host::write_all(err_fd, "quillo comments: " + text + "\n" + kUsage);
    return kExitUsage;
}

// What the command line asks for.
struct Request {
    Filters filters;
    OutputCharset charset = OutputCharset::kAuto;
    std::optional<std::string> file;
    std::optional<std::string> caller_typed;
    bool help = false;
};

enum : size_t { kSince, kCaller, kJson, kCharset, kHelp };  // as in kOptions
constexpr host::CommandOption kOptions[] = {{"since", 0, "a date"},
                                            {"caller", 0, "a name"},
                                            {"json", 0, nullptr},
                                            {"charset", 0, "a character set"},
                                            {"help", 'h', nullptr}};

bool take_option(size_t option, const std::string& value, Request* request, std::string* error) {
    switch (option) {
        case kSince:
            request->filters.since = parse_date(value);
            if (!request->filters.since) {
                *error = "--since '" + value + "' is not a date (YYYY-MM-DD, MM/DD/YY or MM/DD/YYYY)";
                return false;
            }
            break;
        case kCaller: request->caller_typed = value; break;
        case kJson: request->filters.json = true; break;
        case kCharset: {
            std::optional<OutputCharset> named = parse_output_charset(value);
            if (!named) {
                *error = "--charset '" + value + "' is not one of auto, utf8, cp437, ascii";
                return false;
            }
            request->charset = *named;
            break;
        }
        case kHelp: request->help = true; break;
        default: break;
    }
    return true;
}

// The command line, "comments" first; false with *error set when it is bad.
bool read_request(const std::vector<std::string>& args, Request* request, std::string* error) {
    std::vector<std::string> words{"comments"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return host::read_command_line(
        static_cast<int>(words.size()), argv.data(), {kOptions},
        [request](size_t option, const std::string& value, std::string* refusal) {
            return take_option(option, value, request, refusal);
        },
        [request](char* operand, std::string* refusal) {
            if (request->file) {
                *refusal =
                    "one file at a time (got '" + std::string(operand) + "' after '" + *request->file + "')";
                return false;
            }
            request->file = operand;
            return true;
        },
        error);
}

}  // namespace

int run_command(const std::vector<std::string>& args, const CommandSetting& setting) {
    Request request;
    std::string error;
    if (!read_request(args, &request, &error)) return usage_error(setting.err_fd, error);
    if (request.help) {
        host::write_all(setting.out_fd, kUsage);
        return kExitRead;
    }
    Filters& filters = request.filters;

    TextTranslator text(request.charset, setting.codeset.empty() ? locale_codeset() : setting.codeset);
    if (request.caller_typed) {
        std::optional<std::string> name = text.to_cp437(*request.caller_typed);
        if (!name)
            return usage_error(setting.err_fd, "--caller '" + *request.caller_typed +
                                                   "' holds a character code page 437 has not, so no "
                                                   "caller's name can hold it");
        filters.caller = fold_case(*name);
    }

    std::string path = request.file.value_or(kDefaultFile);
    std::string shown = path == "-" ? "standard input" : path;
    Printer printer(filters, text, shown, setting.out_fd, setting.err_fd);
    BlockParser parser(printer);
    // Output that cannot be written (a pager quit, a full disk) ends the reading.
    ReadResult read = read_comment_file(
        path,
        [&](std::string_view bytes) {
            parser.feed(bytes);
            return printer.output_error() == 0;
        },
        setting.read);
    if (read.outcome == ReadResult::Outcome::kMissing) {
        host::write_all(setting.err_fd, "quillo comments: " + shown +
                                            ": no such file (no caller has commented here yet, or this is "
                                            "not the door's directory)\n");
        return kExitMissing;
    }
    if (read.outcome == ReadResult::Outcome::kUnreadable && read.bytes == 0) {
        host::write_all(setting.err_fd,
                        "quillo comments: " + shown + ": cannot be read: " + read.error + "\n");
        return kExitUnreadable;
    }
    if (printer.output_error() == 0) parser.finish();
    if (!read.lock_note.empty() && printer.output_error() == 0)
        printer.warn(" read without the door's lock (" + read.lock_note + "), up to its last whole line");
    bool written = printer.finish();
    if (read.outcome == ReadResult::Outcome::kUnreadable) {
        host::write_all(setting.err_fd, "quillo comments: " + shown + ": reading stopped after " +
                                            std::to_string(read.bytes) + " bytes: " + read.error + "\n");
        return kExitUnreadable;
    }
    if (!written) {
        if (printer.output_error() != EPIPE)
            host::write_all(setting.err_fd, "quillo comments: cannot write the output: " +
                                                host::error_text(printer.output_error()) + "\n");
        return kExitUnreadable;
    }
    return printer.warnings() > 0 ? kExitWarnings : kExitRead;
}

}  // namespace comments

int run_comments(int argc, char* argv[]) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return comments::run_command(args, {});
}

}  // namespace monitor
