// One stage of a caller's line between the door and the wire. The door's
// bytes pass each stage on their way out (send), the caller's on their way in
// (receive); a stage hands what it makes to the next stage each way, tells
// the others what it has learnt of the caller's side (LineNews), and may
// step aside for good once it has nothing more to do. A new way of treating
// a line's bytes is one more stage (see stage_chain.h for the order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>

namespace pc {
class SteadyClock;
}

namespace host {

class StageChain;

using Bytes = std::span<const uint8_t>;

// What a stage learns and tells the others; every stage and the line hear
// it, from the door's end to the wire's, once the bytes in hand have passed.
struct LineNews {
    enum class Kind {
        kTelnetStarted,     // telnet is spoken on the line from now on
        kTelnetSpoken,      // the peer sent a telnet command: it is a telnet client
        kLineBroken,        // the peer broke its protocol beyond repair: the connection is lost
        kCharsetNamed,      // the telnet client named its character set (name)
        kCharsetRefused,    // it rejected our offer, or refused the CHARSET option
        kTerminalWillTell,  // it agreed to say its terminal type
        kTerminalNamed,     // its terminal type (name)
        kTerminalWontTell,  // it will not say it
        kCharsetSettled,    // the line's character set is decided (utf8 or code page 437)
        kSysopNote,         // a line for the sysop's log (name)
    };
    Kind kind;
    std::string name;
    bool utf8 = false;
};

class LineStage {
public:
    // What a stage holds back for now: the door's bytes not yet sent on, the
    // caller's not yet handed up. The line counts them against its limits.
    struct Held {
        size_t door = 0;
        size_t caller = 0;
    };

    virtual ~LineStage() = default;

    // The chain is complete: say or send what opens the line.
    virtual void start() {}
    // The door's bytes on their way to the wire.
    virtual void send(Bytes bytes) { to_wire(bytes); }
    // The caller's bytes on their way to the door.
    virtual void receive(Bytes bytes) { to_door(bytes); }
    // Everything that could be read has been: nothing more comes this moment.
    virtual void input_paused() {}
    // The line is serviced; now_ns on the line's steady clock.
    virtual void tick(int64_t now_ns) { (void)now_ns; }
    // When the stage must be ticked although nothing arrives (a wait of its
    // own running out, on the line's steady clock); kNotDue when it waits for
    // nothing but bytes.
    static constexpr int64_t kNotDue = std::numeric_limits<int64_t>::max();
    virtual int64_t due_ns() const { return kNotDue; }
    virtual void hear(const LineNews& news) { (void)news; }
    // The line is closing: send on what is held for the door's side.
    virtual void closing() {}
    virtual Held held() const { return {}; }

protected:
    void to_wire(Bytes bytes);
    void to_door(Bytes bytes);
    // Hands bytes back to the stage above, to be sent again from there (as
    // what was held before that stage knew how to send it).
    void send_again_from_above(Bytes bytes);
    void tell(LineNews news);
    // Leaves the chain: the stages each side are joined. The stage stays alive
    // until the chain's current call returns.
    void step_aside();
    void replace_with(std::unique_ptr<LineStage> next);
    // Now on the line's steady clock, which the chain is given.
    int64_t line_now_ns() const;

private:
    friend class StageChain;
    StageChain* m_chain = nullptr;
    LineStage* m_above = nullptr;  // towards the door
    LineStage* m_below = nullptr;  // towards the wire
};

}  // namespace host
