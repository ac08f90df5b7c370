#include "host/lines/stage_chain.h"

#include <algorithm>

namespace host {

void LineStage::to_wire(Bytes bytes) {
    if (!bytes.empty()) m_below->send(bytes);
}

void LineStage::to_door(Bytes bytes) {
    if (!bytes.empty()) m_above->receive(bytes);
}

// Above the first stage is the door's end, whose send() is the chain's.
void LineStage::send_again_from_above(Bytes bytes) {
    if (!bytes.empty()) m_above->send(bytes);
}

void LineStage::tell(LineNews news) {
    m_chain->tell(std::move(news));
}

int64_t LineStage::line_now_ns() const {
    return m_chain->m_clock.now_ns();
}

void LineStage::step_aside() {
    m_chain->remove(this, nullptr);
}

void LineStage::replace_with(std::unique_ptr<LineStage> next) {
    m_chain->remove(this, std::move(next));
}

StageChain::StageChain(ChainEnds& ends, const pc::SteadyClock& clock)
    : m_ends(ends), m_clock(clock), m_door_end(ends), m_wire_end(ends) {
    m_door_end.m_chain = m_wire_end.m_chain = this;
    relink();
}

StageChain::~StageChain() = default;

StageChain::Call::~Call() {
    if (--m_chain.m_depth > 0) return;
    ++m_chain.m_depth;  // what the news set off is part of this call
    m_chain.deliver_news();
    --m_chain.m_depth;
    m_chain.m_retired.clear();
}

void StageChain::add(std::unique_ptr<LineStage> stage) {
    stage->m_chain = this;
    m_stages.push_back(std::move(stage));
    relink();
}

void StageChain::relink() {
    LineStage* above = &m_door_end;
    for (auto& stage : m_stages) {
        stage->m_above = above;
        above->m_below = stage.get();
        above = stage.get();
    }
    above->m_below = &m_wire_end;
    m_wire_end.m_above = above;
}

template <typename Visit>
void StageChain::each_stage(Visit visit) {
    std::vector<LineStage*> order;
    order.reserve(m_stages.size());
    for (auto& stage : m_stages) order.push_back(stage.get());
    for (LineStage* stage : order)
        if (stage->m_chain) visit(*stage);
}

void StageChain::start() {
    Call call(*this);
    each_stage([](LineStage& stage) { stage.start(); });
}

void StageChain::send(Bytes bytes) {
    Call call(*this);
    m_door_end.to_wire(bytes);
}

void StageChain::receive(Bytes bytes) {
    Call call(*this);
    m_wire_end.to_door(bytes);
}

void StageChain::input_paused() {
    Call call(*this);
    each_stage([](LineStage& stage) { stage.input_paused(); });
}

void StageChain::tick(int64_t now_ns) {
    Call call(*this);
    each_stage([now_ns](LineStage& stage) { stage.tick(now_ns); });
}

void StageChain::closing() {
    Call call(*this);
    each_stage([](LineStage& stage) { stage.closing(); });
}

int64_t StageChain::due_ns() const {
    int64_t due = LineStage::kNotDue;
    for (const auto& stage : m_stages)
        if (stage->m_chain) due = std::min(due, stage->due_ns());
    return due;
}

LineStage::Held StageChain::held() const {
    LineStage::Held all;
    for (const auto& stage : m_stages) {
        LineStage::Held one = stage->held();
        all.door += one.door;
        all.caller += one.caller;
    }
    return all;
}

void StageChain::tell(LineNews news) {
    m_news.push_back(std::move(news));
}

void StageChain::remove(LineStage* stage, std::unique_ptr<LineStage> replacement) {
    auto at = std::find_if(m_stages.begin(), m_stages.end(),
                           [stage](const std::unique_ptr<LineStage>& held) { return held.get() == stage; });
    if (at == m_stages.end()) return;
    stage->m_chain = nullptr;  // it hears and is asked nothing more
    m_retired.push_back(std::move(*at));
    if (replacement) {
        replacement->m_chain = this;
        *at = std::move(replacement);
    } else {
        m_stages.erase(at);
    }
    // The stage that left keeps its neighbours, which live on: what it still
    // hands on in this call goes where it always went.
    relink();
}

void StageChain::deliver_news() {
    while (!m_news.empty()) {
        LineNews news = std::move(m_news.front());
        m_news.pop_front();
        each_stage([&news](LineStage& stage) { stage.hear(news); });
        m_ends.hear(news);
    }
}

}  // namespace host
