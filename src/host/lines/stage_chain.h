// The stages of a caller's line, kept in order and called as one. From the
// door's end to the wire's:
//
//   door ─ charset ─ charset_auto ─ raw_enter ─ telnet (or telnet_watch) ─ wire
//
// each there only where the line needs it (a code page 437 telnet line has
// raw_enter and telnet). The chain's two ends lead to whoever owns it (ChainEnds):
// the door's input queue and the line's transport. News a stage tells are
// gathered and told to every stage, and then to the owner, when the call
// that brought them returns, so that no stage hears of anything half-way
// through its own work; a stage that steps aside is let go at that point too.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "host/lines/line_stage.h"
#include "pc/clock.h"

namespace host {

class ChainEnds {
public:
    virtual void to_door(Bytes bytes) = 0;
    virtual void to_wire(Bytes bytes) = 0;
    virtual void hear(const LineNews& news) = 0;

protected:
    ~ChainEnds() = default;
};

class StageChain {
public:
    // Its stages measure their waits on clock.
    StageChain(ChainEnds& ends, const pc::SteadyClock& clock);
    ~StageChain();
    StageChain(const StageChain&) = delete;
    StageChain& operator=(const StageChain&) = delete;

    // Adds a stage at the wire's end (stages are added from the door's end).
    void add(std::unique_ptr<LineStage> stage);
    // Every stage's start(), door's end first.
    void start();

    void send(Bytes bytes);
    void receive(Bytes bytes);
    void input_paused();
    void tick(int64_t now_ns);
    void closing();
    LineStage::Held held() const;
    // The soonest of the stages' waits (LineStage::kNotDue for none).
    int64_t due_ns() const;
    bool empty() const { return m_stages.empty(); }

private:
    friend class LineStage;

    // The two ends, as stages, so that every stage has one on each side.
    class DoorEnd final : public LineStage {
    public:
        explicit DoorEnd(ChainEnds& ends) : m_ends(ends) {}
        void receive(Bytes bytes) override { m_ends.to_door(bytes); }

    private:
        ChainEnds& m_ends;
    };
    class WireEnd final : public LineStage {
    public:
        explicit WireEnd(ChainEnds& ends) : m_ends(ends) {}
        void send(Bytes bytes) override { m_ends.to_wire(bytes); }

    private:
        ChainEnds& m_ends;
    };

    // Every outside call goes through one of these, so that news and
    // departures wait for the outermost to end.
    class Call {
    public:
        explicit Call(StageChain& chain) : m_chain(chain) { ++m_chain.m_depth; }
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        StageChain& m_chain;
    };

    void relink();
    // Calls each stage still in the chain, door's end first (a stage may leave meanwhile).
    template <typename Visit>
    void each_stage(Visit visit);
    void tell(LineNews news);
    void remove(LineStage* stage, std::unique_ptr<LineStage> replacement);
    void deliver_news();

    ChainEnds& m_ends;
    const pc::SteadyClock& m_clock;
    DoorEnd m_door_end;
    WireEnd m_wire_end;
    std::vector<std::unique_ptr<LineStage>> m_stages;  // from the door's end
    std::vector<std::unique_ptr<LineStage>> m_retired;
    std::deque<LineNews> m_news;
    int m_depth = 0;
};

}  // namespace host
