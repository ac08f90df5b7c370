// The machine's link to Linux in production, made of the host's parts: the
// event loop it sleeps in, the local screen on the sysop's terminal and the
// monitors, and the one place that tells the sysop anything. It carries the
// machine's calls to them, runs the sysop's shell, and at the end tells the
// monitors how the call ended, puts the terminal back with the last screen
// written on it and hands the code to the parent.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/com_irq_check.h"
#include "host/event_loop.h"
#include "host/local_screen.h"
#include "host/node_socket/socket_server.h"
#include "host/signals.h"
#include "host/sysop_report.h"
#include "host/terminal/terminal.h"
#include "pc/machine.h"

namespace host {

class RealHost final : public pc::HostLink {
public:
    // clock: the machine's; steady: what the host's parts pace themselves on.
    RealHost(pc::Clock& clock, bool speaker, const pc::SteadyClock& steady = pc::real_steady_clock());
    ~RealHost() override = default;
    RealHost(const RealHost&) = delete;
    RealHost& operator=(const RealHost&) = delete;

    const pc::SteadyClock& steady_clock() const { return m_loop.clock(); }
    SysopReport& report() { return m_report; }

    // The machine built on this host: from then on its keys, screen and
    // interrupts are served here.
    void machine_built(pc::Machine* machine) override;
    // A part of the event loop, owned there until the end.
    HostPart& add_part(std::unique_ptr<HostPart> part) { return m_loop.add(std::move(part)); }
    void set_terminal(std::unique_ptr<Terminal> terminal) { m_screen.set_terminal(std::move(terminal)); }
    Terminal* terminal() { return m_screen.terminal(); }
    // The node's monitor socket, owned with the other parts; monitors get
    // the screen as the terminal does, and an F5 typed on a monitor runs the
    // shell there.
    void set_monitor_socket(std::unique_ptr<node_socket::SocketServer> socket);
    // With a caller's line, a hang-up signal is the line's carrier loss and
    // the door leaves by itself; without one (a local call) the host ends
    // the door when it comes, streams flushed and the terminal put back.
    void set_caller_wired(bool wired) { m_caller_wired = wired; }
    // A COM3 or COM4 whose IRQ the door may not match: once the door has
    // opened it, a mismatch is told on the local screen, in the log and on
    // standard error.
    void watch_com_irq(int com_number, const pc::Uart& uart) { m_irq_check.watch(com_number, uart); }
    // How a line is opened on a descriptor the door names for a COM port
    // (the wiring options' telnet mode and reporting belong to whoever sets
    // it); the machine attaches the port's UART to the line handed back.
    using ComOpener = std::function<pc::Line*(int port, int handle)>;
    void set_com_opener(ComOpener opener) { m_com_opener = std::move(opener); }

    // --- pc::HostLink
    void pump() override;
    void wait(int64_t deadline_ns) override;
    void bell() override;
    // The terminal has no tone: a tone starting rings its bell once.
    void speaker(unsigned frequency_hz) override;
    // The sysop's shell on the terminal, which is handed over and taken back
    // redrawn; meanwhile the caller's lines are serviced and their interrupts
    // delivered, so what the caller types collects in the door's ring (as far
    // as it has room: the rest waits in the line).
    // Without a terminal nothing is started: -1 at once. An F5 from a
    // monitor has the monitor run it, on the sysop's terminal there.
    int run_shell(const std::string& host_directory) override;
    // A hang-up signal (SIGHUP, SIGTERM) has come: the BBS kills the door
    // a few seconds after it.
    bool told_to_end() const override { return hangup_signalled(); }
    // What the door writes to its standard error goes to the host's, unless
    // that is the caller's line: the door's notes for the sysop.
    void standard_error(const std::string& text) override { m_report.standard_error(text); }
    pc::Line* line_for_handle(int port, int handle) override {
        return m_com_opener ? m_com_opener(port, handle) : nullptr;
    }
    [[noreturn]] void terminate(int code) override;

private:
    void after_round();
    int run_shell_on_monitor(const std::string& host_directory);
    void service_lines_while_shell_runs();
    bool caller_gone() const;
    [[noreturn]] void end_local_call(const char* reason, const std::string& logged);

    pc::Clock& m_clock;
    SysopReport m_report;
    EventLoop m_loop;
    LocalScreen m_screen;
    bool m_speaker;
    pc::Machine* m_machine = nullptr;
    const char* m_end_reason = nullptr;
    bool m_caller_wired = false;
    bool m_ending_call = false;  // end_local_call has begun
    ComOpener m_com_opener;
    ComIrqCheck m_irq_check;
};

}  // namespace host
