/*
 * Mirrors a machine's screen to a terminal and a monitor socket, and feeds the terminal's keys
 * back to the machine. The screen's generation counter ties the two outputs together: render
 * compares it with the last one drawn and records it afterwards. A poll round only notes a hang-up
 * in a flag, and lost_terminal acts on it later. suspend and resume need a terminal to be set.
 */
#include "host/local_screen.h"

#include "host/descriptors.h"
#include "host/signals.h"

namespace host {

namespace {
constexpr int64_t kRenderIntervalNs = 20'000'000;  // redraw at most every 20 ms while busy
constexpr uint16_t kEscKeyWord = 0x011B;
constexpr short kHungUp = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

LocalScreen::~LocalScreen() {
    forget_emergency_restore(m_emergency_slot);
}

void LocalScreen::set_terminal(std::unique_ptr<Terminal> terminal) {
    // The slot holds the old terminal's descriptor and modes, so it is given up before that
    // terminal is replaced.
    forget_emergency_restore(m_emergency_slot);
    m_emergency_slot = -1;
    m_terminal = std::move(terminal);
    watch_sysop_terminal(m_terminal ? m_terminal->input_fd() : -1);
    termios modes{};
    if (m_terminal && m_terminal->original_modes(&modes))
        m_emergency_slot = remember_for_emergency(m_terminal->input_fd(), &modes, -1);
    m_report.hold_while_drawn(m_terminal != nullptr);
}

void LocalScreen::render(bool force) {
    if ((!m_terminal && !m_monitor_socket) || !m_machine) return;
    const uint64_t generation = m_machine->screen().generation;
    const bool changed = generation != m_rendered_generation;
    if (!force && !changed && !(m_terminal && m_terminal->needs_redraw())) return;
    if (m_terminal) m_terminal->render(m_machine->screen());
    // The terminal's message for a screen too small points to quillo monitor.
    if (m_monitor_socket && m_terminal && !m_terminal->shows_screen()) m_monitor_socket->offer();
    // A redraw only the terminal needed is not published, as the generation has not moved.
    if (m_monitor_socket && (force || changed)) m_monitor_socket->publish_screen();
    m_rendered_generation = generation;
    m_last_render_ns = m_clock.now_ns();
}

void LocalScreen::render_if_due() {
    // Only a real draw moves the time: after one at 100 ms, a change at 110 waits until 120, but
    // one at 500 is drawn at the next call.
    if (m_clock.now_ns() - m_last_render_ns >= kRenderIntervalNs) render(false);
}

void LocalScreen::bell() {
    if (m_terminal) m_terminal->bell();
}

bool LocalScreen::lost_terminal() {
    if (!m_hung_up) return false;
    m_hung_up = false;
    m_terminal->abandon();
    set_terminal(nullptr);
    if (m_monitor_socket) m_monitor_socket->offer();
    if (m_machine) m_machine->keyboard().push(kEscKeyWord);
    return true;
}

void LocalScreen::suspend() {
    m_terminal->suspend();
    m_suspended = true;
}

void LocalScreen::resume() {
    m_suspended = false;
    m_terminal->resume();
}

bool LocalScreen::leave(int report_fd) {
    bool same = false;
    if (m_terminal && m_machine) {
        m_terminal->leave_showing(m_machine->screen());
        same = same_channel(m_terminal->output_fd(), report_fd);
    }
    set_terminal(nullptr);
    return same;
}

void LocalScreen::add_pollfds(std::vector<pollfd>& fds) {
    if (watching()) fds.push_back({m_terminal->input_fd(), POLLIN, 0});
}

void LocalScreen::service() {
    if (watching() && m_machine) m_terminal->read_keys(m_machine->keyboard());
}

void LocalScreen::service_polled(std::span<const pollfd> polled) {
    if (!watching()) return;
    // poll reports these conditions though add_pollfds asks only for POLLIN.
    m_hung_up = terminal_gone_signalled() || (!polled.empty() && (polled[0].revents & kHungUp) != 0);
    service();
}

int64_t LocalScreen::service_due_ns() const {
    if (!watching()) return kNotDue;
    // Zero means due at once; with a full keyboard that would spin the loop.
    if (m_terminal->has_pending_keys() && m_machine && m_machine->keyboard().room() > 0) return 0;
    return m_terminal->due_ns();
}

}  // namespace host
