// Everything the host tells the sysop, in one place: the sysop's log (the
// door's own line format, appended under the lock the door's appends take),
// standard error unless that is the caller's line (held while the local
// screen is drawn on the terminal there, and written when the terminal is
// given back), the system log for what stops a start or the log itself, and
// lines echoed on the local screen as DOS would show them.
//
// A log that cannot be written costs nothing but the log: the failure is told
// once, and the first lines it did not take are kept and written, in order,
// ahead of the next line it takes.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace pc {
class Machine;
class Screen;
}  // namespace pc

namespace host {

class SysopReport {
public:
    // How many lines the log keeps while it cannot be written.
    static constexpr size_t kKeptLines = 32;
    // What a log that does not take a line is told as, here and by the door.
    static constexpr const char* kLogNotWritten = "The sysop's log could not be written: ";

    // --- where
    // Standard error is the caller's line: nothing is said there from now on.
    void standard_error_is_callers_line() { m_report_fd = -1; }
    bool standard_error_is_the_callers() const { return m_report_fd < 0; }
    int report_fd() const { return m_report_fd; }
    // The sysop's log (a host path) and the node its lines carry until the
    // door names one. A log that cannot be opened now (its folder is not
    // there, it may not be written) costs the call nothing: that is told
    // here, with why, and it is tried again at every line. One that is no
    // file at all (a FIFO, a device, a directory) is never opened, not even
    // for the question: it is told and left out of the call, and then false.
    bool use_log(const std::string& path, int node);
    // The log cannot be reached (why): told and left out of the call.
    void leave_out_log(const std::string& path, const std::string& why);
    // The machine gives the node the door named and the local screen.
    void machine_built(pc::Machine* machine) { m_machine = machine; }
    // While the local screen is drawn on a terminal, what goes to standard
    // error waits for the terminal to be given back (release_held()).
    void hold_while_drawn(bool drawn) { m_hold = drawn; }
    void release_held();

    // --- what
    // A line of the sysop's log, with the node the door named (from its drop
    // file) or else the option's.
    void log(const std::string& text);
    // On standard error only: "quillo: " and the line.
    void note(const std::string& line);
    // In the log and on standard error.
    void tell(const std::string& line);
    // In the log, on standard error and on the local screen: the screen's
    // lines are handed to the machine at the next show_pending(), once the
    // door is at work (what it drew at its start would clear them before),
    // and the machine writes them where the door next polls.
    void show(const std::string& line);
    void show_pending();
    // What the door wrote to its standard error (the local screen has shown
    // it): its lines on the host's, code page 437 as UTF-8.
    void standard_error(const std::string& text);
    // What stops the start: "start-up failed: why" in the log and the system
    // log, why on standard error. From here on the exit says no more of it,
    // unless the door goes on to tell its own failure (door_tells_more).
    void start_up_failed(const std::string& why, bool door_tells_more = false);
    bool start_up_failure_told() const { return m_start_up_failure_told; }
    // The door ended its start with code 1 and said why on its screen: those
    // lines (a message wrapped over rows joined again) and notes (lines the
    // host adds) go to standard error, unless the screen was left on that
    // same terminal, and to the system log always.
    void start_up_failed_on_screen(const pc::Screen& screen, const std::string& notes,
                                   bool screen_left_there);

private:
    void write_report(const std::string& text);
    void tell_log_unavailable(const std::string& path, const std::string& why, bool left_out);
    void log_unwritten(const std::string& line);
    int node() const;

    pc::Machine* m_machine = nullptr;
    int m_report_fd = 2;
    bool m_hold = false;
    std::string m_held;
    std::string m_log_path;
    int m_log_node = 0;
    bool m_log_failure_told = false;
    std::deque<std::string> m_unwritten;  // stamped lines the log did not take
    std::string m_to_show;                // for the local screen, CR LF lines
    bool m_start_up_failure_told = false;
};

// A start's failure or the log's, to the system log (syslog(3), facility
// LOG_USER, ident "quillo"): a door that a BBS starts has no terminal, and
// the system log is where a sysop looks when a door "does nothing".
void system_log(const std::string& text);

}  // namespace host
