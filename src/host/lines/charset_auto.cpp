/*
 * Keeps the door's output and the caller's keys back until it is settled whether the terminal
 * shows UTF-8 or code page 437. Events come in through send, receive, hear, input_paused and tick;
 * advance moves the phases on, and each way to a decision ends in settle. The decision takes
 * effect when the kCharsetSettled news reaches hear, where hand_on lets go of what was held. After
 * that the stage stays in the line only while cursor reports may still be due.
 */
#include "host/lines/charset_auto.h"

#include <cctype>

namespace host {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int kProbeWidth = 3;  // columns EF BB BF take on a single-byte terminal

// A name the client gave, as the sysop's log may show it: printable ASCII,
// at most a few words long.
std::string printable(const std::string& name) {
    constexpr size_t kLongest = 40;
    std::string shown;
    // Replaced byte by byte, so a two-byte UTF-8 letter shows as two question marks.
    for (char c : name.substr(0, kLongest)) shown += c >= 0x20 && c < 0x7F ? c : '?';
    return shown;
}

std::string cursor_to(const CursorReport& place) {
    return "\x1b[" + std::to_string(place.row) + ";" + std::to_string(place.column) + "H";
}

}  // namespace

// Compares the start of the name only, in any case: "ANSI-BBS" matches, plain "ansi" does not.
bool cp437_terminal(const std::string& type) {
    std::string folded = type;
    // Without the cast a char above 7Fh could reach tolower as a negative value, which is
    // undefined.
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded.rfind("syncterm", 0) == 0 || folded.rfind("netrunner", 0) == 0 ||
           folded.rfind("ansi-bbs", 0) == 0;
}

void CharsetAuto::start() {
    const int64_t now = line_now_ns();
    if (m_telnet_asks)
        enter(Phase::kTelnet, now, kTelnetWaitNs);
    else
        enter(Phase::kDoorOutput, now, kDoorWaitNs);
}

void CharsetAuto::enter(Phase phase, int64_t now_ns, int64_t wait_ns) {
    m_phase = phase;
    m_deadline_ns = now_ns + wait_ns;
}

// Until the settlement is told, the door's bytes are held and searched for the first that tells
// what caller it has. After CR LF, an ESC means graphics and a letter means plain; other control
// bytes decide nothing. During kTelnet the finding is only remembered, for kDoorOutput to use.
void CharsetAuto::send(Bytes bytes) {
    if (m_settle_told) {
        to_wire(bytes);
        return;
    }
    m_door_held.insert(m_door_held.end(), bytes.begin(), bytes.end());
    for (size_t i = 0; i < bytes.size() && m_door_caller == DoorCaller::kUnknown; ++i) {
        if (bytes[i] == kEsc)
            m_door_caller = DoorCaller::kGraphics;
        else if (bytes[i] >= 0x20 && bytes[i] != 0x7F)
            m_door_caller = DoorCaller::kPlain;  // text before any sequence
    }
    if (m_door_caller != DoorCaller::kUnknown) advance(line_now_ns());
}

void CharsetAuto::receive(Bytes bytes) {
    // This comes before the settled case, so that a late report is still picked out and does not
    // reach the door as keys.
    if (m_answers_due > 0) {
        read_answers(bytes);
    } else if (m_settle_told) {
        to_door(bytes);
    } else {
        m_caller_held.insert(m_caller_held.end(), bytes.begin(), bytes.end());
    }
}

void CharsetAuto::read_answers(Bytes bytes) {
    m_data.clear();
    std::vector<CursorReport> answers;
    m_reader.read(bytes, m_answers_due, &m_data, &answers);
    // The reader takes no more reports than are wanted, so this cannot go below zero.
    m_answers_due -= answers.size();
    if (m_settle_told) {
        to_door(m_data);
        leave_when_done();
        return;
    }
    m_caller_held.insert(m_caller_held.end(), m_data.begin(), m_data.end());
    if (m_phase != Phase::kProbe) return;  // settled meanwhile: these are late
    m_answers.insert(m_answers.end(), answers.begin(), answers.end());
    // The two reports may come in separate reads; judge_answers needs both.
    if (m_answers_due == 0) judge_answers();
}

// Where the cursor was before the zero-width character and after it.
void CharsetAuto::judge_answers() {
    const CursorReport& before = m_answers[0];
    const CursorReport& after = m_answers[1];
    const bool same_row = after.row == before.row;
    const int moved = after.column - before.column;
    // From column 5 to 8 on one row is a move of 3: three blanks are written from column 5, the
    // cursor goes back there, and the set is code page 437. From 5 to 7 is rubbed out with two
    // blanks but still counts as UTF-8. After a change of row the distance says nothing, so
    // kProbeWidth is used.
    if (!same_row || moved != 0) {
        const int width = same_row && moved > 0 ? moved : kProbeWidth;
        m_rub_out = cursor_to(before) + std::string(static_cast<size_t>(width), ' ') + cursor_to(before);
    }
    std::string why = "the cursor stayed put over a zero-width character";
    if (!same_row)
        why = "the cursor went to another row over a zero-width character";
    else if (moved != 0)
        why = "the cursor moved " + std::to_string(moved) + (moved == 1 ? " column" : " columns") +
              " over a zero-width character";
    settle(same_row && moved >= 0 && moved < kProbeWidth, why);
}

void CharsetAuto::input_paused() {
    // Between reads a report's start is no report: what the caller typed
    // (an Esc alone) goes on without waiting.
    if (m_settle_told && m_reader.held() > 0) {
        m_data.clear();
        m_reader.release(&m_data);
        to_door(m_data);
    }
    advance(line_now_ns());
}

void CharsetAuto::tick(int64_t now_ns) {
    advance(now_ns);
}

void CharsetAuto::advance(int64_t now_ns) {
    switch (m_phase) {
        case Phase::kTelnet:
            // The wait ends early only when CHARSET was refused and no terminal type is on its
            // way; otherwise the deadline ends it.
            if ((!m_charset_refused || m_terminal_coming) && now_ns < m_deadline_ns) return;
            if (m_telnet_heard.empty()) heard("no answer within a second");
            enter(Phase::kDoorOutput, now_ns, kDoorWaitNs);
            // The door may have written during the telnet wait, so what it told is judged at once,
            // not at the next event.
            [[fallthrough]];
        case Phase::kDoorOutput:
            if (m_door_caller == DoorCaller::kGraphics) {
                const auto* probe = reinterpret_cast<const uint8_t*>(kProbe);
                // The size leaves out the string's closing zero byte, which must not reach the
                // terminal.
                to_wire({probe, sizeof kProbe - 1});
                m_answers_due = 2;
                enter(Phase::kProbe, now_ns, kProbeWaitNs);
            } else if (m_door_caller == DoorCaller::kPlain) {
                settle(false, "the door writes to a caller without ANSI graphics");
            } else if (now_ns >= m_deadline_ns) {
                settle(false, "the door sent nothing within a second");
            }
            return;
        case Phase::kProbe:
            if (now_ns >= m_deadline_ns) settle(false, "no cursor report within a second");
            return;
        case Phase::kSettled: leave_when_done(); return;
    }
}

void CharsetAuto::hear(const LineNews& news) {
    using Kind = LineNews::Kind;
    switch (news.kind) {
        case Kind::kCharsetNamed:
            heard("CHARSET " + printable(news.name));
            settle(news.utf8, {});
            break;
        case Kind::kCharsetRefused:
            // A refusal settles nothing by itself; it lets advance leave kTelnet at its next call.
            m_charset_refused = true;
            heard("CHARSET refused");
            break;
        case Kind::kTerminalWillTell: m_terminal_coming = true; break;
        case Kind::kTerminalWontTell:
            m_terminal_coming = false;
            heard("no terminal type");
            break;
        case Kind::kTerminalNamed:
            m_terminal_coming = false;
            heard("terminal type " + printable(news.name));
            if (cp437_terminal(news.name)) settle(false, {});
            break;
        case Kind::kCharsetSettled:
            hand_on();
            leave_when_done();
            break;
        default: break;
    }
}

void CharsetAuto::heard(const std::string& what) {
    m_telnet_heard += (m_telnet_heard.empty() ? "telnet: " : ", ") + what;
}

// Settled once: the line is told, and so is the sysop's log, with why (what
// the telnet client said, then what decided when that did not).
void CharsetAuto::settle(bool utf8, const std::string& why) {
    // The first decision stands, so a telnet answer that comes after the probe was judged changes
    // nothing.
    if (m_phase == Phase::kSettled) return;
    // The phase and the late-answer deadline are set before the news goes out, because
    // leave_when_done, run on that news, reads the deadline.
    enter(Phase::kSettled, line_now_ns(), kLateAnswersNs);
    tell({LineNews::Kind::kCharsetSettled, {}, utf8});
    std::string reasons = m_telnet_heard;
    if (!why.empty()) reasons += (reasons.empty() ? "" : "; ") + why;
    tell({LineNews::Kind::kSysopNote,
          std::string("character set: ") + (utf8 ? "UTF-8" : "code page 437") + " (" + reasons + ")", utf8});
}

// The line's character set is now set in every stage: what was held goes
// on, the door's bytes through the stages above to be sent in it.
void CharsetAuto::hand_on() {
    if (m_settle_told) return;
    // Set before anything is sent again: the held bytes come back through send, which would
    // otherwise hold them once more.
    m_settle_told = true;
    // The rub-out goes first, so the door's output starts where the cursor stood before the probe.
    to_wire({reinterpret_cast<const uint8_t*>(m_rub_out.data()), m_rub_out.size()});
    std::vector<uint8_t> door;
    door.swap(m_door_held);
    send_again_from_above(door);
    std::vector<uint8_t> caller;
    caller.swap(m_caller_held);
    to_door(caller);
}

void CharsetAuto::leave_when_done() {
    if (!m_settle_told) return;
    // After a probe that timed out, reports may be owed still; the stage stays until they come or
    // the late-answer wait ends.
    if (m_answers_due > 0 && line_now_ns() < m_deadline_ns) return;
    m_data.clear();
    // A report's unfinished start is the caller's data after all and must be handed on before the
    // stage goes.
    m_reader.release(&m_data);
    to_door(m_data);
    step_aside();
}

void CharsetAuto::closing() {
    settle(false, "the line closed before an answer");  // code page 437
}

LineStage::Held CharsetAuto::held() const {
    return {m_door_held.size(), m_caller_held.size() + m_reader.held()};
}

}  // namespace host
