// The machine's link to Linux in production: it sleeps in poll(2) on the
// sysop's terminal, the caller's lines and the node's console socket, draws
// the local screen when it has changed (at most every 20 ms while the door
// runs, and whenever it waits) on the terminal and for the monitors, and on
// exit tells the monitors, puts the terminal back with the last screen
// written on it and hands the code to the parent. A terminal that hangs up is
// let go; the door goes on serving a caller on another line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/com_irq_check.h"
#include "host/host_part.h"
#include "host/node_socket/socket_server.h"
#include "host/signals.h"
#include "host/terminal/terminal.h"
#include "pc/machine.h"

namespace host {

class RealHost final : public pc::HostLink {
public:
    RealHost(pc::Clock& clock, bool speaker);
    ~RealHost() override;

    // The machine built on this host: from then on its keys, screen and
    // interrupts are served here.
    void machine_built(pc::Machine* machine) override { m_machine = machine; }
    // The host owns its parts: at the end each is flushed and destroyed (a
    // line in raw mode goes back to how it was) before the process leaves.
    HostPart& add_part(std::unique_ptr<HostPart> part) {
        m_parts.push_back(std::move(part));
        return *m_parts.back();
    }
    // Where a start-up failure is explained: standard error unless that is
    // the caller's line (then -1).
    void set_report_fd(int fd) { m_report_fd = fd; }
    // The start-up failure the process ends with was told already (on
    // standard error and in the system log): the exit tells it no more.
    void start_up_failure_told() { m_start_up_failure_told = true; }
    // Should the process die by a signal, the terminal's modes are put back.
    void set_terminal(std::unique_ptr<Terminal> terminal);
    // With a caller's line, a hang-up signal is the line's carrier loss and
    // the door leaves by itself; without one (a local call) the host ends
    // the door when it comes, streams flushed and the terminal put back.
    void set_caller_wired(bool wired) { m_caller_wired = wired; }
    // The sysop's log, for what the host ends itself (empty: none).
    void set_log(std::string path, int node) {
        m_log_path = std::move(path);
        m_log_node = node;
    }
    // A line of the sysop's log as the host writes it, with the node the
    // door named (from its drop file) or else the option's. A line the log
    // does not take is told once, as the door tells its own.
    void log(const std::string& text);
    // What the door writes to its standard error goes to the host's, unless
    // that is the caller's line (after the terminal is given back, if one
    // is drawn): the door's notes for the sysop, such as a log it cannot write.
    void standard_error(const std::string& text) override;
    Terminal* terminal() { return m_terminal.get(); }
    // A COM3 or COM4 whose IRQ the door may not match: once the door has
    // opened it, a mismatch is told on the local screen, in the log and on
    // standard error (after the terminal is given back, if one is drawn).
    void watch_com_irq(int com_number, const pc::Uart& uart) { m_irq_check.watch(com_number, uart); }
    // How a COM port is wired to a descriptor the door names (the wiring
    // options' telnet mode and reporting belong to whoever sets it).
    using ComWirer = std::function<bool(int port, uint16_t base, int irq, int handle)>;
    void set_com_wirer(ComWirer wirer) { m_com_wirer = std::move(wirer); }
    bool wire_com(int port, uint16_t base, int irq, int handle) override {
        return m_com_wirer && m_com_wirer(port, base, irq, handle);
    }
    // The node's console socket, owned with the other parts; monitors get
    // the screen as the terminal does, and an F5 typed on a monitor runs the
    // shell there. One held back is offered once the local screen cannot be
    // drawn: the terminal is too small for it, or has gone away.
    void set_console(std::unique_ptr<node_socket::SocketServer> console);
    // What the sysop must learn of the host's doing: on the sysop's log, and
    // on standard error unless that is the caller's line (once the terminal
    // is given back, if one is drawn). One line, without "quillo: ".
    void tell_sysop(const std::string& line);

    void pump() override;
    void wait(int64_t deadline_ns) override;
    void bell() override;
    // The terminal has no tone: a tone starting rings its bell once.
    void speaker(unsigned frequency_hz) override;
    // The sysop's shell on the terminal, which is handed over and taken back
    // redrawn; meanwhile the caller's lines are serviced and their interrupts
    // delivered, so what the caller types collects in the door's ring.
    // Without a terminal nothing is started: -1 at once. An F5 from a
    // monitor has the monitor run it, on the sysop's terminal there.
    int run_shell(const std::string& host_directory) override;
    // A hang-up signal (SIGHUP, SIGTERM) has come: the BBS kills the door
    // a few seconds after it.
    bool told_to_end() const override { return hangup_signalled(); }
    [[noreturn]] void terminate(int code) override;

private:
    void poll_and_service(int timeout_ms);
    int ms_until_due() const;
    int run_shell_on_monitor(const std::string& host_directory);
    void service_lines_while_shell_runs();
    bool caller_gone() const;
    void move_keys();
    void render(bool force);
    void report_failure(bool shown_on_report_fd, const std::string& wiring_notes);
    // A line for the sysop on standard error only (see tell_sysop).
    void report(const std::string& line);
    void end_on_hangup_signal();
    [[noreturn]] void end_local_call(const char* reason, const std::string& logged);
    void lose_terminal();
    void tell_com_irq_mismatch();

    pc::Clock& m_clock;
    std::unique_ptr<Terminal> m_terminal;
    int m_terminal_emergency_slot = -1;
    bool m_speaker;
    pc::Machine* m_machine = nullptr;
    node_socket::SocketServer* m_console = nullptr;  // one of m_parts
    const char* m_end_reason = nullptr;
    std::vector<std::unique_ptr<HostPart>> m_parts;
    std::vector<pollfd> m_fds;
    int m_report_fd = 2;
    bool m_start_up_failure_told = false;
    bool m_log_failure_told = false;
    bool m_caller_wired = false;
    bool m_ending_call = false;  // end_local_call has begun
    std::string m_log_path;
    int m_log_node = 0;
    ComWirer m_com_wirer;
    ComIrqCheck m_irq_check;
    std::string m_deferred_report;  // for standard error once the terminal is back
    int64_t m_last_pump_ns = 0;
    int64_t m_last_render_ns = 0;
    uint64_t m_rendered_generation = ~uint64_t{0};
};

}  // namespace host
