#include "host/event_loop.h"

#include <algorithm>
#include <climits>

namespace host {

namespace {
constexpr int64_t kLookIntervalNs = 1'000'000;  // a pump looks at the host at most every millisecond
}  // namespace

HostPart& EventLoop::add(std::unique_ptr<HostPart> part) {
    m_parts.push_back(part.get());
    m_owned.push_back(std::move(part));
    return *m_owned.back();
}

void EventLoop::close_all() {
    m_parts.clear();
    m_owned.clear();
}

bool EventLoop::pump_due() {
    const int64_t now = m_clock.now_ns();
    if (now - m_last_look_ns < kLookIntervalNs) return false;
    m_last_look_ns = now;
    return true;
}

void EventLoop::run_once(int timeout_ms) {
    m_fds.clear();
    m_first_fd.clear();
    for (HostPart* part : m_parts) {
        m_first_fd.push_back(m_fds.size());
        part->add_pollfds(m_fds);
    }
    m_first_fd.push_back(m_fds.size());
    if (timeout_ms > 0) timeout_ms = std::min(timeout_ms, due_timeout_ms());
    ::poll(m_fds.data(), m_fds.size(), timeout_ms);  // interrupted by a signal: as good as woken
    // Parts are only ever added, and one added while others are serviced
    // waits for the next round.
    const size_t polled_parts = m_first_fd.size() - 1;
    for (size_t i = 0; i < polled_parts; ++i)
        m_parts[i]->service_polled(
            std::span<const pollfd>(m_fds.data() + m_first_fd[i], m_first_fd[i + 1] - m_first_fd[i]));
}

// The longest sleep before a part is due.
int EventLoop::due_timeout_ms() const {
    int64_t due = HostPart::kNotDue;
    for (const HostPart* part : m_parts) due = std::min(due, part->service_due_ns());
    if (due == HostPart::kNotDue) return INT_MAX;
    const int64_t left_ns = due - m_clock.now_ns();
    if (left_ns <= 0) return 0;
    return static_cast<int>(std::min<int64_t>((left_ns + 999'999) / 1'000'000, INT_MAX));
}

void EventLoop::flush() {
    for (HostPart* part : m_parts) part->flush();
}

bool EventLoop::caller_gone() const {
    return std::any_of(m_parts.begin(), m_parts.end(),
                       [](const HostPart* part) { return part->caller_lost(); });
}

}  // namespace host
