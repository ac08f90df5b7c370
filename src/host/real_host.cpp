#include "host/real_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "host/descriptors.h"
#include "host/host_log.h"
#include "host/signals.h"
#include "host/terminal/shell.h"
#include "pc/bios/cp437.h"

namespace host {

namespace {
constexpr int64_t kPumpIntervalNs = 1'000'000;     // look at the host at most every millisecond
constexpr int64_t kRenderIntervalNs = 20'000'000;  // and redraw at most every 20 ms while busy
constexpr int kShellPollMs = 20;                   // how soon the end of the sysop's shell is seen
constexpr const char* kShellNote = "\r\nquillo: the caller waits; type exit to go back to the door\r\n";
constexpr uint16_t kEscKeyWord = 0x011B;

// Whether two descriptors are the same terminal.
bool same_terminal(int a, int b) {
    struct stat first {};
    struct stat second {};
    return a >= 0 && b >= 0 && isatty(a) && isatty(b) && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
           first.st_rdev == second.st_rdev;
}

}  // namespace

RealHost::RealHost(pc::Clock& clock, bool speaker) : m_clock(clock), m_speaker(speaker) {}

RealHost::~RealHost() {
    forget_emergency_restore(m_terminal_emergency_slot);
}

void RealHost::set_terminal(std::unique_ptr<Terminal> terminal) {
    forget_emergency_restore(m_terminal_emergency_slot);
    m_terminal_emergency_slot = -1;
    m_terminal = std::move(terminal);
    watch_sysop_terminal(m_terminal ? m_terminal->input_fd() : -1);
    termios modes{};
    if (m_terminal && m_terminal->original_modes(&modes))
        m_terminal_emergency_slot = remember_for_emergency(m_terminal->input_fd(), &modes, -1);
}

void RealHost::set_console(std::unique_ptr<node_socket::SocketServer> console) {
    m_console = console.get();
    add_part(std::move(console));
}

void RealHost::pump() {
    int64_t now = pc::monotonic_ns();
    if (now - m_last_pump_ns < kPumpIntervalNs) return;
    m_last_pump_ns = now;
    poll_and_service(0);
    if (now - m_last_render_ns >= kRenderIntervalNs) render(false);
}

void RealHost::wait(int64_t deadline_ns) {
    tell_com_irq_mismatch();
    render(false);
    for (auto& part : m_parts) part->flush();
    int64_t wait_ns = m_clock.host_ns_until(deadline_ns);
    int timeout_ms = static_cast<int>((wait_ns + 999'999) / 1'000'000);
    poll_and_service(timeout_ms);
    m_last_pump_ns = pc::monotonic_ns();
}

void RealHost::poll_and_service(int timeout_ms) {
    m_fds.clear();
    if (m_terminal) m_fds.push_back({m_terminal->input_fd(), POLLIN, 0});
    for (auto& part : m_parts) part->add_pollfds(m_fds);
    if (m_terminal && m_terminal->has_pending_keys() && m_machine && m_machine->keyboard().room() > 0)
        timeout_ms = 0;  // keys are waiting for room in the BIOS buffer: no sleep
    if (timeout_ms > 0) timeout_ms = std::min(timeout_ms, ms_until_due());
    int ready = ::poll(m_fds.data(), m_fds.size(), timeout_ms);
    if (ready < 0 && errno != EINTR) ready = 0;
    const bool terminal_hung_up =
        m_terminal && (terminal_gone_signalled() || (m_fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0);
    move_keys();
    for (auto& part : m_parts) part->service();
    if (terminal_hung_up) lose_terminal();
    end_on_hangup_signal();
}

// The longest sleep before the terminal or a part is due.
int RealHost::ms_until_due() const {
    int64_t due = m_terminal ? m_terminal->due_ns() : HostPart::kNotDue;
    for (const auto& part : m_parts) due = std::min(due, part->service_due_ns());
    if (due == HostPart::kNotDue) return INT_MAX;
    const int64_t left_ns = due - pc::monotonic_ns();
    if (left_ns <= 0) return 0;
    return static_cast<int>(std::min<int64_t>((left_ns + 999'999) / 1'000'000, INT_MAX));
}

// The sysop's terminal went away (its window closed). Nothing is drawn any
// more and its descriptor is no longer watched, so the machine still sleeps
// when idle. The keyboard's last word is Esc, which ends a chat (a chat with
// nobody) and is dropped by every other wait. In a local call the sysop was
// the caller: the call ends as at a hang-up signal.
void RealHost::lose_terminal() {
    m_terminal->abandon();
    set_terminal(nullptr);
    if (m_console) m_console->offer();
    if (!m_machine) return;
    m_machine->keyboard().push(kEscKeyWord);
    if (m_caller_wired || m_ending_call) return;
    end_local_call("ended when the sysop's terminal went away",
                   "the sysop's terminal went away in a local call");
}

void RealHost::end_on_hangup_signal() {
    // Once ending, the program's way out makes machine calls, which pump the host.
    if (m_caller_wired || !hangup_signalled() || !m_machine || m_ending_call) return;
    end_local_call("ended by a hang-up signal", "a hang-up signal ended the local call");
}

// The host ends the program itself, as the parent of a DOS program ends it:
// the functions it left for its exit run and its streams are flushed (the
// comment lines it holds are kept), the log told why, and how the call ended
// as its last line.
void RealHost::end_local_call(const char* reason, const std::string& logged) {
    m_ending_call = true;
    m_end_reason = reason;
    log(logged);
    // As the runtime's exit does: what the program left for its end runs
    // (a comment the streams cannot take is kept), and no lock is waited for.
    m_machine->dos().process_ending();
    m_machine->runtime().run_at_exit();
    m_machine->runtime().close_all_streams();
    log("call ended: exit code 0");
    m_machine->terminate(0);
}

void RealHost::log(const std::string& text) {
    if (m_log_path.empty()) return;
    // The door's node once it has named it (from its drop file), else the
    // machine's option.
    int node = m_machine && m_machine->node_status().node > 0 ? m_machine->node_status().node : m_log_node;
    if (append_host_log(m_log_path, node, text) || m_log_failure_told) return;
    m_log_failure_told = true;
    std::string told = "The sysop's log could not be written: " + m_log_path;
    // On the local screen through the console, as DOS would show it, when
    // the machine is the one running (it draws through its BIOS).
    if (m_machine && pc::g_current_machine == m_machine) {
        std::string shown = "\r\n" + told + "\r\n";
        for (char c : shown) m_machine->console().write(static_cast<uint8_t>(c));
    }
    report(told);
}

void RealHost::standard_error(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (line.find_first_not_of(' ') != std::string::npos) report(line);
            line.clear();
        } else {
            line += pc::cp437_to_utf8(static_cast<uint8_t>(c));
        }
    }
    if (line.find_first_not_of(' ') != std::string::npos) report(line);
}

// A line for the sysop on standard error, unless that is the caller's line;
// kept for the end while the terminal is drawn there.
void RealHost::report(const std::string& line) {
    if (m_report_fd < 0) return;
    if (m_terminal)
        m_deferred_report += "quillo: " + line + "\n";
    else
        write_all(m_report_fd, "quillo: " + line + "\n");
}

void RealHost::move_keys() {
    if (m_terminal && m_machine) m_terminal->read_keys(m_machine->keyboard());
}

void RealHost::render(bool force) {
    if ((!m_terminal && !m_console) || !m_machine) return;
    uint64_t generation = m_machine->screen().generation;
    const bool changed = generation != m_rendered_generation;
    if (!force && !changed && !(m_terminal && m_terminal->needs_redraw())) return;
    if (m_terminal) m_terminal->render(m_machine->screen());
    // The terminal's message for a screen too small points to quillo monitor.
    if (m_console && m_terminal && !m_terminal->shows_screen()) m_console->offer();
    if (m_console && (force || changed)) m_console->publish_screen();
    m_rendered_generation = generation;
    m_last_render_ns = pc::monotonic_ns();
}

void RealHost::bell() {
    if (m_speaker && m_terminal) m_terminal->bell();
}

void RealHost::speaker(unsigned frequency_hz) {
    if (frequency_hz > 0) bell();
}

int RealHost::run_shell(const std::string& host_directory) {
    if (m_console && m_machine && m_console->shell_requested()) return run_shell_on_monitor(host_directory);
    if (!m_terminal || !m_machine) return -1;
    render(true);
    for (auto& part : m_parts) part->flush();
    m_terminal->suspend();
    write_all(m_terminal->output_fd(), kShellNote);
    int status = -1;
    {
        ForegroundShell shell;
        if (shell.start(m_terminal->input_fd(), m_terminal->output_fd(), host_directory)) {
            while (!shell.ended(&status)) {
                service_lines_while_shell_runs();
                // A caller who hangs up, or the BBS's hang-up signal, ends
                // the door even now: the shell goes, and the door's next
                // output finds the carrier lost.
                if (caller_gone()) shell.hang_up();
            }
        } else {
            tell_sysop(std::string("the sysop's shell could not be started: ") + std::strerror(errno));
        }
    }
    m_terminal->resume();
    render(true);
    return status;
}

// The monitor whose sysop pressed F5 runs the shell on its own terminal; the
// door waits for it as for a local one, and a monitor that goes away ends it.
int RealHost::run_shell_on_monitor(const std::string& host_directory) {
    render(true);
    for (auto& part : m_parts) part->flush();
    int status = -1;
    if (m_console->start_shell(host_directory)) {
        // A hang-up frees the node here too: the door stops waiting, and its
        // next output finds the carrier lost (the monitor's shell is the
        // sysop's own, on the sysop's own terminal).
        while (!m_console->shell_ended(&status) && !caller_gone()) service_lines_while_shell_runs();
    }
    return status;
}

// The door is blocked in its call of the shell, as a DOS program is while
// COMMAND.COM runs; the hardware goes on: lines take and send bytes, and the
// UART's interrupts reach the door's handler.
void RealHost::service_lines_while_shell_runs() {
    m_fds.clear();
    for (auto& part : m_parts) part->add_pollfds(m_fds);
    ::poll(m_fds.data(), m_fds.size(), kShellPollMs);  // an interrupted sleep is as good
    for (auto& part : m_parts) part->service();
    m_machine->service_interrupts();
}

bool RealHost::caller_gone() const {
    if (hangup_signalled()) return true;
    for (const auto& part : m_parts)
        if (part->caller_lost()) return true;
    return false;
}

void RealHost::report_failure(bool shown_on_report_fd, const std::string& wiring_notes) {
    if (!m_machine) return;
    // The door explains a start-up failure on its screen; after the terminal
    // is given back, those lines are what the sysop needs to see.
    // A message longer than a row went on in the next one: it is given back
    // whole, on one line with one prefix.
    const pc::Screen& screen = m_machine->screen();
    std::string report;
    std::string system_text;
    std::string message;
    for (int row = 0; row < pc::Screen::kRows; ++row) {
        for (int column = 0; column < pc::Screen::kColumns; ++column)
            message += pc::cp437_to_utf8(screen.at(row, column).ch);
        bool wrapped = screen.at(row, pc::Screen::kColumns - 1).ch != ' ' && row + 1 < pc::Screen::kRows;
        if (wrapped) continue;
        size_t start = message.find_first_not_of(' ');
        size_t end = message.find_last_not_of(' ');
        if (end != std::string::npos) {
            std::string line = message.substr(start, end + 1 - start);
            report += "quillo: " + line + "\n";
            system_text += (system_text.empty() ? "" : "; ") + line;
        }
        message.clear();
    }
    if (report.empty()) report = "quillo: start-up failed\n";
    // Where the ports are that the door did not open, for the IRQ and base
    // it tried to be held against, told with the failure.
    std::string notes;
    for (size_t start = 0, end; (end = wiring_notes.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::string line = wiring_notes.substr(start, end - start);
        notes += "quillo: " + line + "\n";
        system_text += (system_text.empty() ? "" : "; ") + line;
    }
    // The system log has it always: a door started by a BBS has no terminal.
    system_log_start_up_failure(system_text.empty() ? "the door ended with exit code 1" : system_text);
    if (m_report_fd >= 0) write_all(m_report_fd, (shown_on_report_fd ? "" : report) + notes);
}

void RealHost::tell_com_irq_mismatch() {
    if (!m_machine) return;
    std::string told = m_irq_check.check(m_machine->pic());
    for (size_t start = 0, end; (end = told.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = told.substr(start, end - start);
        // On the local screen through the console, as DOS would show it,
        // when the machine is the one running (it draws through its BIOS).
        if (pc::g_current_machine == m_machine) {
            std::string shown = "\r\n" + line + "\r\n";
            for (char c : shown) m_machine->console().write(static_cast<uint8_t>(c));
        }
        tell_sysop(line);
    }
}

void RealHost::tell_sysop(const std::string& line) {
    log(line);
    report(line);
}

void RealHost::terminate(int code) {
    for (auto& part : m_parts) part->flush();
    if (m_console && m_machine) {
        std::string how = m_machine->node_status().ended;
        if (how.empty()) how = m_end_reason ? m_end_reason : code == 0 ? "the door ended" : "the door failed";
        m_console->call_ended(code & 0xFF, how);  // the code the parent sees
        m_console = nullptr;
    }
    m_parts.clear();
    // The terminal goes back as it was found, the door's last screen written
    // on it; a start-up failure shown there needs no second report there.
    bool shown_to_report = false;
    if (m_terminal && m_machine) {
        m_terminal->leave_showing(m_machine->screen());
        shown_to_report = same_terminal(m_terminal->output_fd(), m_report_fd);
    }
    set_terminal(nullptr);
    if (m_report_fd >= 0 && !m_deferred_report.empty()) write_all(m_report_fd, m_deferred_report);
    if (code == 1 && !m_start_up_failure_told) report_failure(shown_to_report, m_irq_check.unopened());
    _exit(code & 0xFF);
}

}  // namespace host
