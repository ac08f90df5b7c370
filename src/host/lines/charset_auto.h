// --charset auto: finding out whether the caller's terminal shows UTF-8 or
// code page 437, as a stage of the line that holds the door's output (and
// the caller's keys) until it knows, then settles the line's character set
// and steps aside.
//
//  1. On a telnet line, what the client says decides, as the telnet stage
//     tells it: a character set it accepts or names (UTF-8, or else code
//     page 437), or a terminal type that shows code page 437 whatever it is
//     told (SyncTERM, NetRunner, "ansi-bbs"). A client that refuses CHARSET
//     and has no such type to name, or says nothing within kTelnetWaitNs,
//     leaves it open.
//  2. Open, the door's first output tells what its caller has: the drop file
//     gives the door a caller with ANSI graphics or without, and a door sends
//     an ANSI sequence before any text only to the first, never one to the
//     second. A caller without graphics gets code page 437.
//  3. A caller with graphics is asked for the cursor position (ESC [ 6 n),
//     sent the three bytes of a zero-width character (U+FEFF, EF BB BF) and
//     asked again. A UTF-8 terminal has read one character and not moved (or
//     not three columns); a single-byte terminal has drawn three and moved
//     three, which are rubbed out. No answer within kProbeWaitNs: code page
//     437.
//
// Whatever the caller types meanwhile is kept and handed on, in order, once
// the character set is known; answers that come after the wait are picked
// out for a while yet, so that none reaches the door. What was decided, and
// why, is told once for the sysop's log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/lines/cursor_report.h"
#include "host/lines/line_stage.h"

namespace host {

// A terminal program that shows code page 437 whatever it is told.
bool cp437_terminal(const std::string& type);

class CharsetAuto final : public LineStage {
public:
    static constexpr int64_t kTelnetWaitNs = 1'000'000'000;
    static constexpr int64_t kDoorWaitNs = 1'000'000'000;
    static constexpr int64_t kProbeWaitNs = 1'000'000'000;
    static constexpr int64_t kLateAnswersNs = 10'000'000'000;
    // The probe: where the cursor is, a zero-width character, where it is now.
    static constexpr char kProbe[] = "\x1b[6n\xef\xbb\xbf\x1b[6n";

    // telnet_asks: a telnet stage below asks the client first.
    explicit CharsetAuto(bool telnet_asks) : m_telnet_asks(telnet_asks) {}

    void start() override;
    void send(Bytes bytes) override;
    void receive(Bytes bytes) override;
    void input_paused() override;
    void tick(int64_t now_ns) override;
    // The end of the wait of the phase it is in (the late answers' too).
    int64_t due_ns() const override { return m_deadline_ns; }
    void hear(const LineNews& news) override;
    void closing() override;
    Held held() const override;

private:
    enum class Phase {
        kTelnet,      // waiting for the telnet client's answers
        kDoorOutput,  // waiting for the door's first output to tell
        kProbe,       // the terminal asked, its answers awaited
        kSettled,     // known; late answers are still picked out
    };
    enum class DoorCaller { kUnknown, kGraphics, kPlain };

    void advance(int64_t now_ns);
    void enter(Phase phase, int64_t now_ns, int64_t wait_ns);
    void read_answers(Bytes bytes);
    void judge_answers();
    void heard(const std::string& what);
    void settle(bool utf8, const std::string& why);
    void hand_on();
    void leave_when_done();

    const bool m_telnet_asks;
    Phase m_phase = Phase::kTelnet;
    int64_t m_deadline_ns = 0;
    bool m_settle_told = false;
    bool m_charset_refused = false;
    bool m_terminal_coming = false;
    DoorCaller m_door_caller = DoorCaller::kUnknown;
    std::vector<uint8_t> m_door_held;
    std::vector<uint8_t> m_caller_held;
    CursorReportReader m_reader;
    std::vector<CursorReport> m_answers;
    size_t m_answers_due = 0;  // asked for and not yet come
    std::string m_rub_out;
    std::string m_telnet_heard;  // what the telnet client said, for the log
    std::vector<uint8_t> m_data;
};

}  // namespace host
