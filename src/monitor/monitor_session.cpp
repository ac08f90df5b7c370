/*
 * Shows a door's screens on the local terminal and sends the typed keys back. attach_node()
 * connects and checks the door before a Session takes over the descriptor. Session::run() waits
 * for the door's greeting, then loops: draw, poll socket and terminal, take in messages, send
 * keys, and run a shell if one was granted. The steps do not leave the loop themselves; they
 * record the reason in m_end, which the loop tests and finish() turns into a message and an exit
 * code. Outgoing messages collect in m_out until the socket takes them.
 */
#include "monitor/monitor_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "host/descriptors.h"
#include "host/node_socket/messages.h"
#include "host/node_socket/socket_folder.h"
#include "host/terminal/shell.h"
#include "host/terminal/terminal.h"
#include "monitor/node_list.h"
#include "pc/bios/keyboard.h"
#include "pc/bios/screen.h"
#include "pc/clock.h"

namespace monitor {

namespace {

using host::node_socket::Message;
using host::node_socket::MessageType;

constexpr int64_t kHintNs = 3'000'000'000;  // how long the detach key is shown over the top row
constexpr int64_t kNoteNs = 5'000'000'000;  // and a note of what the monitor refused
constexpr uint16_t kF5 = 0x3F00;
constexpr int kMostShellsOwed = 16;  // F5s typed here that a shell may still answer
// The longest sleep between two looks at whether the shell has ended.
constexpr int kShellPollMs = 50;
// How soon a resized terminal is drawn again when nothing else happens.
constexpr int kResizeLookMs = 100;
constexpr int kGreetingTimeoutMs = 3000;

void say(const std::string& text) {
    std::fprintf(stderr, "quillo monitor: %s\n", text.c_str());
}

// Owns the connected descriptor from construction on and closes it when destroyed. run() is meant
// for one call, as it goes through to finish() and m_end is not reset.
class Session {
public:
    Session(int fd, int node) : m_fd(fd), m_node(node) {}
    ~Session() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int run();

private:
    // kNone means that the session goes on. kLost is set only while nothing else is recorded, so a
    // connection that breaks does not hide that the call ended or that the sysop detached.
    enum class End { kNone, kDetached, kCallEnded, kLost, kRefused, kNoTerminal, kTerminalGone };

    bool greet();
    void read_socket();
    void handle(const Message& message);
    void send_keys();
    void write_pending();
    void draw();
    void run_shell(const std::string& directory);
    int finish();

    int m_fd;
    int m_node;
    // Fed with whatever recv() returns, which need not stop where a message does.
    host::node_socket::MessageReader m_reader;
    std::unique_ptr<host::Terminal> m_terminal;
    pc::Screen m_screen;                   // as the node sent it
    pc::Screen m_shown;                    // what is drawn: the node's screen, the hint over it at first
    uint64_t m_shown_generation = 0;       // each drawing is a new screen to the renderer
    uint64_t m_drawn_from = ~uint64_t{0};  // the node's screen generation drawn last
    bool m_have_screen = false;
    bool m_greeted = false;
    int64_t m_hint_until = 0;
    bool m_hint_shown = false;
    std::string m_hint;
    int m_shells_owed = 0;        // a shell runs here only as the answer to an F5 typed here
    std::string m_refused_shell;  // said when the monitor ends
    host::node_socket::NodeStatus m_status;
    host::node_socket::CallEnd m_call_end;
    std::string m_refusal;
    std::string m_why_no_terminal;
    // Encoded messages the socket has not taken yet. New ones go at the end, so a message sent in
    // part is finished before the next begins.
    std::string m_out;
    End m_end = End::kNone;
    // The folder of a granted shell, left by handle() for run() to act on.
    std::optional<std::string> m_shell_wanted;
};

// The door speaks first: its status, or why it will not be watched.
bool Session::greet() {
    // One deadline for the whole greeting: each wait gets only what is left, so a door that sends
    // a little at a time cannot stretch it. If the first bytes come after 1200 ms, about 1800 ms
    // remain.
    int64_t give_up = pc::monotonic_ns() + int64_t{kGreetingTimeoutMs} * 1'000'000;
    while (m_end == End::kNone && !m_greeted) {
        int64_t left_ms = (give_up - pc::monotonic_ns()) / 1'000'000;
        if (left_ms <= 0) {
            m_end = End::kLost;
            break;
        }
        pollfd wanted{m_fd, POLLIN, 0};
        // A poll that times out or is interrupted just leads back to the test of the deadline.
        if (::poll(&wanted, 1, static_cast<int>(left_ms)) > 0) read_socket();
    }
    // False even after a status, if the same read also brought a refusal or the end of the call.
    return m_end == End::kNone;
}

// Takes in all that the socket holds without blocking, so it may be called with nothing waiting,
// and then hands the complete messages to handle().
void Session::read_socket() {
    char bytes[16384];
    for (;;) {
        ssize_t n = ::recv(m_fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) {
            m_reader.feed(bytes, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The door closed its end or the connection failed. Messages that came before that are
        // handled first, since the end of the call may be among them; only if they record no end
        // is the door taken as lost.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            while (auto message = m_reader.next()) handle(*message);
            if (m_end == End::kNone) m_end = End::kLost;
            return;
        }
        break;
    }
    while (m_end == End::kNone || m_end == End::kDetached) {
        std::optional<Message> message = m_reader.next();
        if (!message) break;
        handle(*message);
    }
    // Nothing more can be read from a broken stream, so it counts as a lost door.
    if (m_reader.broken() && m_end == End::kNone) m_end = End::kLost;
}

void Session::handle(const Message& message) {
    switch (message.type) {
        case MessageType::kStatus:
            // A status that does not decode leaves m_greeted false, and greet() goes on waiting
            // until its deadline.
            if (auto status = host::node_socket::decode_status(message.body)) {
                m_status = *status;
                m_greeted = true;
            }
            break;
        case MessageType::kScreen:
            if (host::node_socket::decode_screen(message.body, &m_screen)) m_have_screen = true;
            break;
        case MessageType::kRunShell:
            // Each shell uses up one F5 counted by send_keys(). The folder is only noted here,
            // because this may be running inside run_shell(); run() starts the shell once its loop
            // gets there.
            if (m_shells_owed > 0) {
                --m_shells_owed;
                m_shell_wanted = message.body;
                break;
            }
            // Not asked for here: no shell, and the door is not kept waiting.
            m_out += host::node_socket::encode(MessageType::kShellDone, host::node_socket::encode_int(-1));
            // Kept for finish() as well as shown as a hint, since the hint is gone after a few
            // seconds and is not seen if no terminal opens.
            m_refused_shell = "refused to run a shell node " + std::to_string(m_node) + " asked for in " +
                              message.body + ": no F5 was typed here";
            m_hint = " QUILLO monitor: refused a shell no F5 here asked for. ";
            m_hint_until = pc::monotonic_ns() + kNoteNs;
            break;
        case MessageType::kCallEnded:
            // The session ends even if the details do not decode; m_call_end then keeps its
            // initial values.
            if (auto end = host::node_socket::decode_call_end(message.body)) m_call_end = *end;
            m_end = End::kCallEnded;
            break;
        case MessageType::kRefused:
            m_refusal = message.body;
            m_end = End::kRefused;
            break;
        default: break;
    }
}

void Session::draw() {
    if (!m_have_screen || !m_terminal) return;
    bool hint = pc::monotonic_ns() < m_hint_until;
    // Nothing is drawn unless the node's screen changed, the hint has to appear or go, or the
    // terminal asks for it.
    if (m_screen.generation == m_drawn_from && hint == m_hint_shown && !m_terminal->needs_redraw()) return;
    // The hint is written into a copy, so m_screen keeps the top row the door drew and shows it
    // again when the hint expires.
    m_shown = m_screen;
    if (hint) {
        // A hint longer than the row is cut. On a row of 80 columns, one of 50 characters starts
        // at column 15.
        size_t length = std::min(m_hint.size(), static_cast<size_t>(pc::Screen::kColumns));
        size_t start = (pc::Screen::kColumns - length) / 2;
        for (size_t i = 0; i < length; ++i) {
            pc::Cell& cell = m_shown.at(0, static_cast<int>(start + i));
            cell.ch = static_cast<uint8_t>(m_hint[i]);
            cell.attr = 0x70;  // black on grey, as no door output looks
        }
    }
    m_hint_shown = hint;
    m_drawn_from = m_screen.generation;
    // Counted separately from the node's generation, because the picture also changes when only
    // the hint comes or goes.
    m_shown.generation = ++m_shown_generation;
    m_terminal->render(m_shown);
}

void Session::send_keys() {
    pc::Keyboard keys;
    m_terminal->read_keys(keys);
    std::string words;
    while (!keys.empty()) {
        uint16_t word = keys.pop();
        // Keys typed before Ctrl-] are still sent below; it and the keys after it are not.
        if (word == kDetachKey) {
            m_end = End::kDetached;
            break;
        }
        // Past the limit an F5 still goes to the door but is no longer counted, so it grants no
        // further shell.
        if (word == kF5 && m_shells_owed < kMostShellsOwed) ++m_shells_owed;
        // Low byte first: F5, 0x3F00, goes out as 00 3F.
        words.push_back(static_cast<char>(word & 0xFF));
        words.push_back(static_cast<char>(word >> 8));
    }
    if (!words.empty()) m_out += host::node_socket::encode(MessageType::kKeys, words);
}

// Sends as much as the socket takes now. When it is full the rest stays in m_out, and run() polls
// for room to write.
void Session::write_pending() {
    while (!m_out.empty()) {
        // MSG_NOSIGNAL makes a closed connection an error to handle here; otherwise SIGPIPE would
        // by default end the process with the terminal still taken over.
        ssize_t n = ::send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (m_end == End::kNone) m_end = End::kLost;
        return;
    }
}

// The door waits in its shell call meanwhile; the node's screen keeps
// arriving and is drawn when the shell is over.
void Session::run_shell(const std::string& directory) {
    // The terminal is given up before the shell uses it and taken back by resume() after the shell
    // object is gone, which is why that object has a block of its own.
    m_terminal->suspend();
    host::write_all(m_terminal->output_fd(),
                    "\r\nquillo: the DOS shell of node " + std::to_string(m_node) + ", in " + directory +
                        "\r\nquillo: the caller waits; type exit to go back to the door\r\n");
    // Stays -1 if no shell starts, and is sent as the answer even then, because the door waits for
    // one.
    int status = -1;
    {
        host::ForegroundShell shell;
        if (shell.start(m_terminal->input_fd(), m_terminal->output_fd(), directory)) {
            // The socket is read while the shell runs, so the node's screens are taken in and the
            // door's messages do not pile up.
            while (!shell.ended(&status)) {
                pollfd wanted{m_fd, POLLIN, 0};
                // A door that ends meanwhile is told of after the shell: the
                // sysop's shell is the sysop's to end.
                if (m_end == End::kNone && ::poll(&wanted, 1, kShellPollMs) > 0) read_socket();
                // Once an end is recorded the socket is left alone, and this sleep keeps the loop
                // from spinning until the shell ends.
                if (m_end != End::kNone) ::poll(nullptr, 0, kShellPollMs);
            }
        } else {
            m_hint = std::string(" QUILLO monitor: no shell: ") + std::strerror(errno) + ". ";
            m_hint_until = pc::monotonic_ns() + kNoteNs;
        }
    }
    m_terminal->resume();
    // Forces a full drawing, since the shell wrote over the screen while the node's own may not
    // have changed.
    m_drawn_from = ~uint64_t{0};
    m_out += host::node_socket::encode(MessageType::kShellDone, host::node_socket::encode_int(status));
}

int Session::run() {
    if (!greet()) return finish();
    say("watching node " + std::to_string(m_node) +
        (m_status.bbs.empty() ? "" : " of the BBS in " + m_status.bbs) +
        "; Ctrl-] detaches, the door runs on");
    // Opened only after the greeting, so a door that refuses or stays silent is reported without
    // the terminal being touched.
    m_terminal = host::Terminal::open(&m_why_no_terminal);
    if (!m_terminal) {
        m_end = End::kNoTerminal;
        return finish();
    }
    // Unless a note of a refused shell is showing already.
    if (m_hint.empty()) {
        m_hint = " QUILLO monitor: node " + std::to_string(m_node) + ". Ctrl-] detaches, the door runs on. ";
        m_hint_until = pc::monotonic_ns() + kHintNs;
    }
    int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0) ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    while (m_end == End::kNone) {
        draw();
        // Room to write is waited for only while something is queued; otherwise poll would return
        // at once on each pass.
        pollfd fds[2] = {{m_fd, static_cast<short>(POLLIN | (m_out.empty() ? 0 : POLLOUT)), 0},
                         {m_terminal->input_fd(), POLLIN, 0}};
        int timeout_ms = kResizeLookMs;
        // The division rounds down, so 1 is added to wake after the hint has expired: 2.4 ms left
        // becomes a wait of 3 ms.
        if (m_hint_shown) timeout_ms = static_cast<int>((m_hint_until - pc::monotonic_ns()) / 1'000'000) + 1;
        // Keys already read from the terminal would not make poll return, so there must be no wait
        // for them.
        if (m_terminal->has_pending_keys()) timeout_ms = 0;
        const int64_t due_ns = m_terminal->due_ns();  // keys to decide, a note to take away
        // Rounded up for the same reason: 1.2 ms until the terminal is due becomes 2 ms, where 1
        // ms would wake too early.
        if (due_ns != INT64_MAX)
            timeout_ms = static_cast<int>(
                std::min<int64_t>(timeout_ms, (due_ns - pc::monotonic_ns() + 999'999) / 1'000'000));
        // A moment already past gives a negative number, which poll would take as a wait without
        // end.
        if (timeout_ms < 0) timeout_ms = 0;
        ::poll(fds, 2, timeout_ms);
        if (m_terminal->hung_up()) {
            // The sysop's window closed: nobody to tell anything.
            m_terminal->abandon();
            m_end = End::kTerminalGone;
            break;
        }
        read_socket();
        if (m_end != End::kNone) break;
        send_keys();
        write_pending();
        if (m_shell_wanted) {
            std::string directory = *m_shell_wanted;
            m_shell_wanted.reset();
            // Shows the last screen that arrived before the terminal is handed to the shell.
            draw();
            run_shell(directory);
            write_pending();
        }
    }
    // A last try that does not block; what the socket does not take now goes no further.
    write_pending();
    // The door's last words stay readable, as on its own terminal.
    if (m_end == End::kCallEnded && m_have_screen) m_terminal->leave_showing(m_screen);
    return finish();
}

// The terminal is put back first, so that the messages are not written over the drawn screen. A
// detach, an ended call and a closed window count as success; the other ends return 1.
int Session::finish() {
    m_terminal.reset();  // the terminal is the sysop's again
    if (!m_refused_shell.empty()) say(m_refused_shell);
    std::string node = "node " + std::to_string(m_node);
    switch (m_end) {
        case End::kDetached: say("detached from " + node + "; the door runs on"); return 0;
        case End::kCallEnded:
            say(node + ": the call has ended: " + m_call_end.how + " (exit code " +
                std::to_string(m_call_end.exit_code) + ")");
            return 0;
        case End::kRefused: say("refused: " + m_refusal); return 1;
        case End::kNoTerminal: say("no terminal to draw " + node + " on: " + m_why_no_terminal); return 1;
        case End::kTerminalGone: return 0;
        case End::kLost:
        case End::kNone: say(node + ": the door went away without saying how the call ended"); return 1;
    }
    return 1;
}

}  // namespace

int attach_node(const std::string& path, int node) {
    int fd = host::node_socket::connect_socket(path);
    if (fd < 0) {
        // Saved at once, because building the strings below may change errno.
        int error = errno;
        std::string where = "node " + std::to_string(node);
        if (error == ENOENT)
            say("no door is serving " + where + " (no socket " + path + ")");
        else if (error == ECONNREFUSED)
            say("the door of " + where + " is gone (" + path + " is a socket left behind)");
        else
            say("cannot reach " + where + " on " + path + ": " + std::strerror(error));
        return 1;
    }
    std::string why;
    // Checked on the connected descriptor, before a message is read or a key sent. No Session owns
    // the descriptor yet, so a refusal has to close it here.
    if (!door_is_trusted(fd, path, &why)) {
        ::close(fd);
        say("not watching node " + std::to_string(node) + ": " + why);
        return 1;
    }
    Session session(fd, node);
    return session.run();
}

}  // namespace monitor
