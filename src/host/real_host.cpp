#include "host/real_host.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/descriptors.h"
#include "host/signals.h"
#include "host/terminal/shell.h"

namespace host {

namespace {
constexpr int kShellPollMs = 20;  // how soon the end of the sysop's shell is seen
constexpr const char* kShellNote = "\r\nquillo: the caller waits; type exit to go back to the door\r\n";
}  // namespace

RealHost::RealHost(pc::Clock& clock, bool speaker, const pc::SteadyClock& steady)
    : m_clock(clock), m_loop(steady), m_screen(steady, m_report), m_speaker(speaker) {
    // The terminal's keys first in every round, as the door would read them.
    m_loop.add_borrowed(m_screen);
}

void RealHost::machine_built(pc::Machine* machine) {
    m_machine = machine;
    m_report.machine_built(machine);
    m_screen.machine_built(machine);
}

void RealHost::set_monitor_socket(std::unique_ptr<node_socket::SocketServer> socket) {
    m_screen.set_monitor_socket(socket.get());
    add_part(std::move(socket));
}

void RealHost::pump() {
    if (!m_loop.pump_due()) return;
    m_loop.run_once(0);
    after_round();
    m_screen.render_if_due();
}

void RealHost::wait(int64_t deadline_ns) {
    if (m_machine) {
        const std::string mismatch = m_irq_check.check(m_machine->pic());
        for (size_t start = 0, end; (end = mismatch.find('\n', start)) != std::string::npos; start = end + 1)
            m_report.show(mismatch.substr(start, end - start));
    }
    m_report.show_pending();
    m_screen.render(false);
    m_loop.flush();
    const int64_t wait_ns = m_clock.host_ns_until(deadline_ns);
    m_loop.run_once(static_cast<int>((wait_ns + 999'999) / 1'000'000));
    after_round();
    m_loop.looked();
}

// What a round of the loop found that the host acts on itself: the sysop's
// terminal gone, and in a local call a hang-up signal. In a local call the
// sysop was the caller: the call ends either way.
void RealHost::after_round() {
    // Once ending, the program's way out makes machine calls, which pump the host.
    if (m_ending_call) return;
    if (m_screen.lost_terminal() && m_machine && !m_caller_wired)
        end_local_call("ended when the sysop's terminal went away",
                       "the sysop's terminal went away in a local call");
    if (!m_caller_wired && hangup_signalled() && m_machine)
        end_local_call("ended by a hang-up signal", "a hang-up signal ended the local call");
}

// The host ends the program itself, as the parent of a DOS program ends it:
// the functions it left for its exit run and its streams are flushed (the
// comment lines it holds are kept), the log told why, and how the call ended
// as its last line.
void RealHost::end_local_call(const char* reason, const std::string& logged) {
    m_ending_call = true;
    m_end_reason = reason;
    m_report.log(logged);
    // As the runtime's exit does: what the program left for its end runs
    // (a comment the streams cannot take is kept), and no lock is waited for.
    m_machine->dos().process_ending();
    m_machine->runtime().run_at_exit();
    m_machine->runtime().close_all_streams();
    m_report.log("call ended: exit code 0");
    m_machine->terminate(0);
}

void RealHost::bell() {
    if (m_speaker) m_screen.bell();
}

void RealHost::speaker(unsigned frequency_hz) {
    if (frequency_hz > 0) bell();
}

int RealHost::run_shell(const std::string& host_directory) {
    node_socket::SocketServer* monitors = m_screen.monitor_socket();
    if (monitors && m_machine && monitors->shell_requested()) return run_shell_on_monitor(host_directory);
    Terminal* terminal = m_screen.terminal();
    if (!terminal || !m_machine) return -1;
    m_screen.render(true);
    m_loop.flush();
    m_screen.suspend();
    write_all(terminal->output_fd(), kShellNote);
    int status = -1;
    {
        ForegroundShell shell(m_loop.clock());
        if (shell.start(terminal->input_fd(), terminal->output_fd(), host_directory)) {
            while (!shell.ended(&status)) {
                service_lines_while_shell_runs();
                // A caller who hangs up, or the BBS's hang-up signal, ends
                // the door even now: the shell goes, and the door's next
                // output finds the carrier lost.
                if (caller_gone()) shell.hang_up();
            }
        } else {
            m_report.tell(std::string("the sysop's shell could not be started: ") + std::strerror(errno));
        }
    }
    m_screen.resume();
    m_screen.render(true);
    return status;
}

// The monitor whose sysop pressed F5 runs the shell on its own terminal; the
// door waits for it as for a local one, and a monitor that goes away ends it.
int RealHost::run_shell_on_monitor(const std::string& host_directory) {
    node_socket::SocketServer& monitors = *m_screen.monitor_socket();
    m_screen.render(true);
    m_loop.flush();
    int status = -1;
    if (monitors.start_shell(host_directory)) {
        // A hang-up frees the node here too: the door stops waiting, and its
        // next output finds the carrier lost (the monitor's shell is the
        // sysop's own, on the sysop's own terminal).
        while (!monitors.shell_ended(&status) && !caller_gone()) service_lines_while_shell_runs();
    }
    return status;
}

// The door is blocked in its call of the shell, as a DOS program is while
// COMMAND.COM runs; the hardware goes on: lines take and send bytes, and the
// UART's interrupts reach the door's handler. The terminal is the shell's.
void RealHost::service_lines_while_shell_runs() {
    m_loop.run_once(kShellPollMs);
    m_machine->service_interrupts();
}

bool RealHost::caller_gone() const {
    return hangup_signalled() || m_loop.caller_gone();
}

void RealHost::terminate(int code) {
    m_loop.flush();
    if (node_socket::SocketServer* monitors = m_screen.monitor_socket(); monitors && m_machine) {
        std::string how = m_machine->node_status().ended;
        if (how.empty()) how = m_end_reason ? m_end_reason : code == 0 ? "the door ended" : "the door failed";
        monitors->call_ended(code & 0xFF, how);  // the code the parent sees
        m_screen.set_monitor_socket(nullptr);
    }
    m_loop.close_all();
    // What the host had for the local screen as the process ends (a log line
    // not taken as the call ended) is on the last screen too, written there
    // by the machine itself; a start-up failure is told from the door's own
    // lines, the notes being told on standard error already.
    pc::Screen door_screen;
    if (m_machine) {
        door_screen = m_machine->screen();
        m_report.show_pending();
        m_machine->show_notes_at_end();
    }
    // The terminal goes back as it was found, the door's last screen written
    // on it; a start-up failure shown there needs no second report there.
    const bool shown_there = m_screen.leave(m_report.report_fd());
    m_report.release_held();
    if (code == 1 && !m_report.start_up_failure_told() && m_machine)
        m_report.start_up_failed_on_screen(door_screen, m_irq_check.unopened(), shown_there);
    _exit(code & 0xFF);
}

}  // namespace host
