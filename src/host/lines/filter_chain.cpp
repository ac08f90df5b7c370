/*
 * Passes a line's bytes through a row of filters joined between two fixed ends, the door's and the
 * wire's. send() enters at the door's end and runs down the m_below links, receive() enters at the
 * wire's end and runs up the m_above links. Each entry point that runs filter code holds a Call;
 * when the outermost one ends, queued news is delivered and filters that left the chain are
 * destroyed. A filter may therefore remove or replace itself in the middle of handling bytes.
 */
#include "host/lines/filter_chain.h"

#include <algorithm>

namespace host {

void ByteFilter::to_wire(Bytes bytes) {
    if (!bytes.empty()) m_below->send(bytes);
}

void ByteFilter::to_door(Bytes bytes) {
    if (!bytes.empty()) m_above->receive(bytes);
}

// Above the first stage is the door's end, whose send() is the chain's.
void ByteFilter::send_again_from_above(Bytes bytes) {
    // Unless this filter has left the chain, the bytes come down to its own send() again, so it
    // must first change whatever made it hold them.
    if (!bytes.empty()) m_above->send(bytes);
}

void ByteFilter::tell(LineNews news) {
    m_chain->tell(std::move(news));
}

int64_t ByteFilter::line_now_ns() const {
    return m_chain->m_clock.now_ns();
}

void ByteFilter::step_aside() {
    m_chain->remove(this, nullptr);
}

void ByteFilter::replace_with(std::unique_ptr<ByteFilter> next) {
    m_chain->remove(this, std::move(next));
}

FilterChain::FilterChain(ChainEnds& ends, const pc::SteadyClock& clock)
    : m_ends(ends), m_clock(clock), m_door_end(ends), m_wire_end(ends) {
    // The two ends are joined at once, so a chain without filters already passes bytes straight
    // through.
    m_door_end.m_chain = m_wire_end.m_chain = this;
    relink();
}

FilterChain::~FilterChain() = default;

// Only the outermost call does the work. The depth is raised again during delivery so that an
// entry point called from hear() does not reach zero itself and destroy filters that are still
// running.
FilterChain::Call::~Call() {
    if (--m_chain.m_depth > 0) return;
    ++m_chain.m_depth;  // what the news set off is part of this call
    m_chain.deliver_news();
    --m_chain.m_depth;
    m_chain.m_retired.clear();
}

void FilterChain::add(std::unique_ptr<ByteFilter> filter) {
    filter->m_chain = this;
    m_filters.push_back(std::move(filter));
    relink();
}

// Filters stand in the order they were added, the first nearest the door: with A then B the links
// run door end, A, B, wire end.
void FilterChain::relink() {
    ByteFilter* above = &m_door_end;
    for (auto& filter : m_filters) {
        filter->m_above = above;
        above->m_below = filter.get();
        above = filter.get();
    }
    above->m_below = &m_wire_end;
    m_wire_end.m_above = above;
}

template <typename Visit>
void FilterChain::each_stage(Visit visit) {
    // The walk uses a copy of the pointers because a visit may change m_filters. A filter removed
    // on the way has no m_chain and is skipped, its pointer still valid through m_retired; a
    // replacement is not visited until the next walk.
    std::vector<ByteFilter*> order;
    order.reserve(m_filters.size());
    for (auto& filter : m_filters) order.push_back(filter.get());
    for (ByteFilter* filter : order)
        if (filter->m_chain) visit(*filter);
}

void FilterChain::start() {
    Call call(*this);
    each_stage([](ByteFilter& filter) { filter.start(); });
}

void FilterChain::send(Bytes bytes) {
    Call call(*this);
    m_door_end.to_wire(bytes);
}

void FilterChain::receive(Bytes bytes) {
    Call call(*this);
    m_wire_end.to_door(bytes);
}

void FilterChain::input_paused() {
    Call call(*this);
    each_stage([](ByteFilter& filter) { filter.input_paused(); });
}

void FilterChain::tick(int64_t now_ns) {
    Call call(*this);
    each_stage([now_ns](ByteFilter& filter) { filter.tick(now_ns); });
}

void FilterChain::closing() {
    Call call(*this);
    each_stage([](ByteFilter& filter) { filter.closing(); });
}

int64_t FilterChain::due_ns() const {
    // kNotDue is the largest int64_t, so it gives way to any real time and is the answer when no
    // filter waits.
    int64_t due = ByteFilter::kNotDue;
    for (const auto& filter : m_filters)
        if (filter->m_chain) due = std::min(due, filter->due_ns());
    return due;
}

ByteFilter::Held FilterChain::held() const {
    ByteFilter::Held all;
    for (const auto& filter : m_filters) {
        ByteFilter::Held one = filter->held();
        all.door += one.door;
        all.caller += one.caller;
    }
    return all;
}

void FilterChain::tell(LineNews news) {
    // News only queues here, so hearers run after the bytes in hand have passed, not in the middle
    // of a filter's work.
    m_news.push_back(std::move(news));
}

void FilterChain::remove(ByteFilter* filter, std::unique_ptr<ByteFilter> replacement) {
    auto at =
        std::find_if(m_filters.begin(), m_filters.end(),
                     [filter](const std::unique_ptr<ByteFilter>& held) { return held.get() == filter; });
    if (at == m_filters.end()) return;
    // tell(), line_now_ns() and step_aside() go through m_chain, so a filter must finish with them
    // before it leaves.
    filter->m_chain = nullptr;  // it hears and is asked nothing more
    // Kept alive because the filter is usually the one calling. A replacement takes the same place
    // in the order, but its start() is not called here.
    m_retired.push_back(std::move(*at));
    if (replacement) {
        replacement->m_chain = this;
        *at = std::move(replacement);
    } else {
        m_filters.erase(at);
    }
    // The stage that left keeps its neighbours, which live on: what it still
    // hands on in this call goes where it always went.
    relink();
}

void FilterChain::deliver_news() {
    while (!m_news.empty()) {
        // Taken off the queue before anyone hears it: news told by a hearer joins the back and is
        // delivered by this same loop, in order.
        LineNews news = std::move(m_news.front());
        m_news.pop_front();
        each_stage([&news](ByteFilter& filter) { filter.hear(news); });
        m_ends.hear(news);
    }
}

}  // namespace host
