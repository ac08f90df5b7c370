#include "host/sysop_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "host/descriptors.h"
#include "pc/bios/cp437.h"
#include "pc/clock.h"
#include "pc/dos/open_checks.h"
#include "pc/dos/share_retry.h"
#include "pc/machine.h"
#include "pc/unique_fd.h"

namespace host {

namespace {
// How often the host asks again for the log's lock, for a moment in all
// (pc::kBriefLockWaitNs, as long as the door's own lines wait): a node's door
// holds it for one write.
constexpr useconds_t kLockRetryUs = 5'000;

// The log opened for appending without waiting on anything: O_NONBLOCK, so a
// FIFO with no reader fails at once instead of blocking; then only a regular
// file is kept. *not_a_file when what is there is something else.
pc::UniqueFd open_log(const std::string& path, std::string* why, bool* not_a_file) {
    *not_a_file = false;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *why = std::string("is ") + pc::file_kind(info.st_mode) + ", not a regular file";
        *not_a_file = true;
        return pc::UniqueFd();
    }
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *why =
            std::string(errno == ENOENT ? "cannot be made: " : "cannot be appended to: ") + error_text(errno);
        return pc::UniqueFd();
    }
    pc::UniqueFd log(fd);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = std::string("is ") + pc::file_kind(info.st_mode) + ", not a regular file";
        *not_a_file = true;
        return pc::UniqueFd();
    }
    return log;
}

// "YYYY-MM-DD HH:MM:SS node N: text" (node "-" when 0), stamped now in the
// host's local time, one line. A text that names its node already ("node 1:
// a monitor was turned away", as standard error has it) keeps that one prefix.
std::string log_line(int node, const std::string& text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string prefix = "node " + (node > 0 ? std::to_string(node) : std::string("-")) + ": ";
    const std::string event = text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
    std::string line = std::string(stamp) + " " + prefix + event;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line + '\n';
}

// Appends under the lock the door's append streams take, so lines from many
// nodes never mix; the lock is asked for again for a moment, never waited on
// for good. False when the text was not written.
bool append_locked(const std::string& path, const std::string& text) {
    std::string why;
    bool not_a_file = false;
    pc::UniqueFd log = open_log(path, &why, &not_a_file);
    if (!log) return false;
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    const int64_t given_up_ns = pc::monotonic_ns() + pc::kBriefLockWaitNs;
    while (fcntl(log.get(), F_OFD_SETLK, &range) != 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EACCES) return false;
        if (pc::monotonic_ns() >= given_up_ns) return false;
        ::usleep(kLockRetryUs);
    }
    ssize_t put;
    do put = ::write(log.get(), text.data(), text.size());
    while (put < 0 && errno == EINTR);
    range.l_type = F_UNLCK;
    fcntl(log.get(), F_OFD_SETLK, &range);
    return put == static_cast<ssize_t>(text.size());
}

// The text's lines that hold more than blanks.
template <typename Each>
void each_line(const std::string& text, Each each) {
    std::string line;
    auto give = [&] {
        if (line.find_first_not_of(' ') != std::string::npos) each(line);
        line.clear();
    };
    for (char c : text) {
        if (c == '\r' || c == '\n')
            give();
        else
            line += c;
    }
    give();
}
}  // namespace

void system_log(const std::string& text) {
    ::openlog("quillo", LOG_PID, LOG_USER);
    ::syslog(LOG_ERR, "%s", text.c_str());
    ::closelog();
}

bool SysopReport::use_log(const std::string& path, int node) {
    m_log_path = path;
    m_log_node = node;
    std::string why;
    bool not_a_file = false;
    open_log(path, &why, &not_a_file);
    if (not_a_file) m_log_path.clear();
    if (!why.empty()) tell_log_unavailable(path, why + " (--log takes a regular file)", not_a_file);
    return !not_a_file;
}

void SysopReport::leave_out_log(const std::string& path, const std::string& why) {
    m_log_path.clear();
    tell_log_unavailable(path, why, true);
}

// On standard error and in the system log; on the local screen too when the
// log is left out (else the door says so there when its first line is not
// taken).
void SysopReport::tell_log_unavailable(const std::string& path, const std::string& why, bool left_out) {
    m_log_failure_told = true;
    const std::string told = "--log " + path + ": " + why + "; the call goes on without the sysop's log" +
                             (left_out ? "" : ", which keeps its first lines should it come back");
    note(told);
    system_log(told);
    if (left_out) m_to_show += "\r\n" + told + "\r\n";
}

int SysopReport::node() const {
    if (m_machine && m_machine->node_status().node > 0) return m_machine->node_status().node;
    return m_log_node;
}

void SysopReport::log(const std::string& text) {
    if (m_log_path.empty()) return;
    const std::string line = log_line(node(), text);
    std::string lines;
    for (const std::string& kept : m_unwritten) lines += kept;
    if (append_locked(m_log_path, lines + line)) {
        m_unwritten.clear();
        return;
    }
    log_unwritten(line);
}

// Kept for the log's return; told once.
void SysopReport::log_unwritten(const std::string& line) {
    if (m_unwritten.size() < kKeptLines) m_unwritten.push_back(line);
    if (m_log_failure_told) return;
    m_log_failure_told = true;
    const std::string told = kLogNotWritten + m_log_path;
    m_to_show += "\r\n" + told + "\r\n";
    note(told);
}

void SysopReport::write_report(const std::string& text) {
    if (m_report_fd < 0) return;
    if (m_hold)
        m_held += text;
    else
        write_all(m_report_fd, text);
}

void SysopReport::release_held() {
    m_hold = false;
    if (m_report_fd >= 0 && !m_held.empty()) write_all(m_report_fd, m_held);
    m_held.clear();
}

void SysopReport::note(const std::string& line) {
    write_report("quillo: " + line + "\n");
}

void SysopReport::tell(const std::string& line) {
    log(line);
    note(line);
}

void SysopReport::show(const std::string& line) {
    m_to_show += "\r\n" + line + "\r\n";
    tell(line);
}

void SysopReport::show_pending() {
    // Handed to the machine, which writes it through its ANSI.SYS device as DOS
    // would show it, when the program next polls: the host never runs the
    // program's hook on the video interrupt itself.
    if (m_to_show.empty() || !m_machine) return;
    m_machine->post_note(m_to_show);
    m_to_show.clear();
}

void SysopReport::standard_error(const std::string& text) {
    std::string utf8;
    for (char c : text)
        utf8 += c == '\r' || c == '\n' ? std::string(1, c) : pc::cp437_to_utf8(static_cast<uint8_t>(c));
    each_line(utf8, [&](const std::string& line) {
        // The door's word that the log takes no line is said once, whoever
        // says it first.
        if (line.rfind(kLogNotWritten, 0) == 0) {
            if (m_log_failure_told) return;
            m_log_failure_told = true;
        }
        note(line);
    });
}

void SysopReport::start_up_failed(const std::string& why, bool door_tells_more) {
    log("start-up failed: " + why);
    note(why);
    system_log("start-up failed: " + why);
    if (!door_tells_more) m_start_up_failure_told = true;
}

void SysopReport::start_up_failed_on_screen(const pc::Screen& screen, const std::string& notes,
                                            bool screen_left_there) {
    // The door explains a start-up failure on its screen; after the terminal
    // is given back, those lines are what the sysop needs to see. A message
    // longer than a row went on in the next one (the screen keeps which rows
    // wrapped, whatever their last character): it is given back whole, on
    // one line with one prefix.
    std::string report;
    std::string system_text;
    auto add = [&](const std::string& line, std::string* to) {
        *to += "quillo: " + line + "\n";
        system_text += (system_text.empty() ? "" : "; ") + line;
    };
    std::string message;
    for (int row = 0; row < pc::Screen::kRows; ++row) {
        for (int column = 0; column < pc::Screen::kColumns; ++column)
            message += pc::cp437_to_utf8(screen.at(row, column).ch);
        bool wrapped = screen.wrapped(row) && row + 1 < pc::Screen::kRows;
        if (wrapped) continue;
        size_t start = message.find_first_not_of(' ');
        size_t end = message.find_last_not_of(' ');
        if (end != std::string::npos) add(message.substr(start, end + 1 - start), &report);
        message.clear();
    }
    if (report.empty()) report = "quillo: start-up failed\n";
    // Where the ports are that the door did not open, for the IRQ and base
    // it tried to be held against, told with the failure.
    std::string told_notes;
    each_line(notes, [&](const std::string& line) { add(line, &told_notes); });
    // The system log has it always: a door started by a BBS has no terminal.
    system_log("start-up failed: " +
               (system_text.empty() ? std::string("the door ended with exit code 1") : system_text));
    write_report((screen_left_there ? "" : report) + told_notes);
}

}  // namespace host
