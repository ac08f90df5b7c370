// The local screen where the sysop sees it: drawn on the sysop's terminal
// and published to the monitors on the node's monitor socket when it has
// changed (at most every 20 ms while the door runs, and whenever it waits),
// and the keys typed on the terminal moved into the BIOS keyboard. As a part
// of the event loop it watches the terminal, which may hang up (its window
// closed): it is then let go, and the monitor socket offered in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/host_part.h"
#include "host/node_socket/socket_server.h"
#include "host/sysop_report.h"
#include "host/terminal/terminal.h"
#include "pc/clock.h"
#include "pc/machine.h"

namespace host {

class LocalScreen final : public HostPart {
public:
    LocalScreen(const pc::SteadyClock& clock, SysopReport& report) : m_clock(clock), m_report(report) {}
    ~LocalScreen() override;
    LocalScreen(const LocalScreen&) = delete;
    LocalScreen& operator=(const LocalScreen&) = delete;

    void machine_built(pc::Machine* machine) { m_machine = machine; }
    // The terminal drawn on (nullptr: none). Should the process die by a
    // signal, its modes are put back; while it is drawn, standard error waits.
    void set_terminal(std::unique_ptr<Terminal> terminal);
    Terminal* terminal() { return m_terminal.get(); }
    // The monitor socket, one of the event loop's parts; one held back is
    // offered once the terminal cannot show the screen (too small, or gone).
    void set_monitor_socket(node_socket::SocketServer* socket) { m_monitor_socket = socket; }
    node_socket::SocketServer* monitor_socket() { return m_monitor_socket; }

    // Draws what changed (force: all of it, and to the monitors too).
    void render(bool force);
    // The same while the door runs: at most every 20 ms.
    void render_if_due();
    void bell();

    // The poll found the terminal hung up: it is let go (nothing drawn or
    // read any more), the monitor socket offered, and Esc is the keyboard's last
    // word (it ends a chat, a chat with nobody, and every other wait drops
    // it). True once, when that happened in the last round.
    bool lost_terminal();
    // Hands the terminal to the sysop's shell, and takes it back redrawn.
    void suspend();
    void resume();
    // The end: the terminal goes back as it was found, the door's last
    // screen written on it. Whether report_fd is that same terminal.
    bool leave(int report_fd);

    // --- HostPart: the terminal's keys
    void add_pollfds(std::vector<pollfd>& fds) override;
    void service() override;
    void service_polled(std::span<const pollfd> polled) override;
    void flush() override {}
    // The terminal's own waits (a lone Esc, a note), or at once while keys
    // it decoded wait for room the keyboard has again.
    int64_t service_due_ns() const override;

private:
    bool watching() const { return m_terminal && !m_suspended; }

    const pc::SteadyClock& m_clock;
    SysopReport& m_report;
    pc::Machine* m_machine = nullptr;
    std::unique_ptr<Terminal> m_terminal;
    int m_emergency_slot = -1;
    bool m_suspended = false;
    bool m_hung_up = false;
    node_socket::SocketServer* m_monitor_socket = nullptr;
    int64_t m_last_render_ns = 0;
    uint64_t m_rendered_generation = ~uint64_t{0};
};

}  // namespace host
