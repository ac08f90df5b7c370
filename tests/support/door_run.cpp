/*
 * Runs the door in a child process on a simulated clock, with its input scripted, and brings back
 * what it did. start_door turns a DoorRun into a string of length-prefixed values, starts the test
 * program again as the child and sends it the string down a pipe. There door_child_main decodes it
 * and run_child builds the machine around ScriptHost, which plays the script's steps whenever the
 * door pumps or waits. ScriptHost::finish sends the last screen and the records back on a second
 * pipe, and finish_door reads them into a DoorResult. The writer and the reader of each pipe share
 * no field names, so they must put and get the same values in the same order.
 */
#include "support/door_run.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "app/comment_flow.h"
#include "pc/bios/cp437.h"
#include "pc/hw/uart.h"
#include "pc/line.h"
#include "pc/machine.h"
#include "pc/program/crt.h"
#include "pc/unique_fd.h"
#include "support/scripted_line.h"

namespace quillo_test {

namespace {

// The door was stopped by ScriptHost itself: past the simulated time limit, or at a file it could
// not lock. A result is still sent, with the reason in its failure text.
constexpr int kHungExitCode = 251;
// An exception left the door. No result is sent then, so finish_door knows it by this exit code
// alone.
constexpr int kThrewExitCode = 252;
// Real seconds, unlike the run's own limit. That limit is checked only in ScriptHost::wait, so a
// door that loops without ever waiting is ended by this alarm, and finish_door reports the signal.
constexpr unsigned kWatchdogSeconds = 60;

// US keyboard scan codes of the printable ASCII bytes 32 to 126.
constexpr uint8_t kScanOfAscii[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34,
    0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34,
    0x35,  // 0-9:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31,
    0x18,  // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07,
    0x0C,  // P-Z[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31,
    0x18,                                                                                      // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,  // p-z{|}~
};

std::string to_utf8(const std::string& cp437) {
    std::string text;
    for (char c : cp437) text += pc::cp437_to_utf8(static_cast<uint8_t>(c));
    return text;
}

// A text of spaces alone finds no last character and is erased from 0, so a blank row becomes an
// empty string.
std::string trim_right(std::string text) {
    size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// --- Passing the result from the child to the parent ------------------------

void put_string(std::string& out, const std::string& value) {
    // The length goes first as four bytes in the machine's own order, so a value may hold any
    // bytes, NULs and newlines included: "abc" takes 7 bytes. Both ends are the same program, so
    // byte order needs no care.
    auto length = static_cast<uint32_t>(value.size());
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out += value;
}

// Takes the value at *at and moves *at past it. False when fewer bytes are left than the prefix,
// or the length it gives, calls for; this is how data cut short is noticed.
bool get_string(const std::string& in, size_t* at, std::string* value) {
    uint32_t length = 0;
    if (*at + sizeof length > in.size()) return false;
    std::memcpy(&length, in.data() + *at, sizeof length);
    *at += sizeof length;
    if (*at + length > in.size()) return false;
    value->assign(in, *at, length);
    *at += length;
    return true;
}

// A pipe may take only part of the bytes at a time, so this goes on from where the last write
// stopped. Any error but an interrupted call ends it silently; the reader then finds the data
// short.
void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// decode_run reads these values back by position. A field added here must be added there at the
// same place, or each later value is taken for the wrong field.
std::string encode_run(const DoorRun& run) {
    std::string out;
    // Each list is preceded by its count, since nothing else marks where it ends.
    put_string(out, std::to_string(run.args.size()));
    for (const std::string& arg : run.args) put_string(out, arg);
    put_string(out, std::to_string(run.start_ns));
    put_string(out, std::to_string(run.time_limit_seconds));
    put_string(out, run.caller_on_com1 ? "1" : "0");
    put_string(out, std::to_string(run.file_size_limit));
    put_string(out, std::to_string(run.lock_wait_seconds));
    put_string(out, run.honour_file_modes ? "1" : "0");
    put_string(out, std::to_string(run.drives.size()));
    for (const auto& [letter, root] : run.drives) {
        put_string(out, std::string(1, letter));
        put_string(out, root);
    }
    put_string(out, std::to_string(run.shell_changes.size()));
    for (const std::string& path : run.shell_changes) put_string(out, path);
    put_string(out, std::to_string(run.environment.size()));
    for (const auto& [name, value] : run.environment) {
        put_string(out, name);
        put_string(out, value);
    }
    put_string(out, std::to_string(run.script.steps().size()));
    for (const ScriptStep& step : run.script.steps()) {
        put_string(out, std::to_string(static_cast<int>(step.kind)));
        // The key words travel as raw memory, two bytes each: three keys make a value of 6 bytes,
        // which decode_run divides by two again.
        std::string keys(reinterpret_cast<const char*>(step.keys.data()),
                         step.keys.size() * sizeof(uint16_t));
        put_string(out, keys);
        put_string(out, step.text);
        put_string(out, std::to_string(step.ns));
    }
    return out;
}

// Appends to the lists in *run, so it expects a freshly made DoorRun. False means the data ended
// early or a drive letter was not one character; *run may be partly filled by then.
bool decode_run(const std::string& in, DoorRun* run) {
    size_t at = 0;
    std::string value;
    if (!get_string(in, &at, &value)) return false;
    size_t count = std::stoul(value);
    for (size_t i = 0; i < count; ++i) {
        if (!get_string(in, &at, &value)) return false;
        run->args.push_back(value);
    }
    if (!get_string(in, &at, &value)) return false;
    run->start_ns = std::stoll(value);
    if (!get_string(in, &at, &value)) return false;
    run->time_limit_seconds = std::stod(value);
    if (!get_string(in, &at, &value)) return false;
    run->caller_on_com1 = value == "1";
    if (!get_string(in, &at, &value)) return false;
    run->file_size_limit = std::stol(value);
    if (!get_string(in, &at, &value)) return false;
    run->lock_wait_seconds = std::stoi(value);
    if (!get_string(in, &at, &value)) return false;
    run->honour_file_modes = value == "1";
    if (!get_string(in, &at, &value)) return false;
    size_t drives = std::stoul(value);
    for (size_t i = 0; i < drives; ++i) {
        std::string letter;
        std::string root;
        if (!get_string(in, &at, &letter) || !get_string(in, &at, &root) || letter.size() != 1) return false;
        run->drives.emplace_back(letter[0], root);
    }
    if (!get_string(in, &at, &value)) return false;
    size_t changes = std::stoul(value);
    for (size_t i = 0; i < changes; ++i) {
        if (!get_string(in, &at, &value)) return false;
        run->shell_changes.push_back(value);
    }
    if (!get_string(in, &at, &value)) return false;
    size_t settings = std::stoul(value);
    for (size_t i = 0; i < settings; ++i) {
        std::string name;
        if (!get_string(in, &at, &name) || !get_string(in, &at, &value)) return false;
        run->environment.emplace_back(name, value);
    }
    if (!get_string(in, &at, &value)) return false;
    size_t steps = std::stoul(value);
    std::vector<ScriptStep> decoded;
    for (size_t i = 0; i < steps; ++i) {
        ScriptStep step{};
        std::string keys;
        if (!get_string(in, &at, &value) || !get_string(in, &at, &keys) || !get_string(in, &at, &step.text))
            return false;
        step.kind = static_cast<ScriptStep::Kind>(std::stoi(value));
        step.keys.resize(keys.size() / sizeof(uint16_t));
        if (!step.keys.empty())
            std::memcpy(step.keys.data(), keys.data(), step.keys.size() * sizeof(uint16_t));
        if (!get_string(in, &at, &value)) return false;
        step.ns = std::stoll(value);
        decoded.push_back(std::move(step));
    }
    // The steps replace the script in one go, after the last of them has been read.
    run->script = Script(std::move(decoded));
    return true;
}

// Reads until end of file, which a pipe gives only when every copy of its write end is closed. A
// copy left open in any process would keep this waiting.
std::string read_all(int fd) {
    std::string bytes;
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
}

// The scripted caller on COM1: a line the script feeds, through a real UART.
class Caller {
public:
    // Port 0x3F8 and interrupt 4 are the standard ones of COM1.
    explicit Caller(pc::Machine& machine) { pc::attach_uart(machine, 0x3F8, 4, m_line); }
    void arrive(const std::string& bytes) { m_line.arrive(bytes); }
    void hang_up() {
        // Starts from the lines as they are, so only carrier detect and clear-to-send drop; the
        // others keep their state.
        pc::ModemLines gone = m_line.lines;
        gone.dcd = false;
        gone.cts = false;
        m_line.set_lines(gone);
    }
    // The host has looked at the line, as it does at every wait.
    void serviced() { m_line.serviced(); }
    std::string received() const { return m_line.sent_text(); }

private:
    ScriptedLine m_line;
};

// --- The scripted host, in the child -----------------------------------------

class ScriptHost final : public pc::HostLink {
public:
    ScriptHost(pc::SimClock& clock, const DoorRun& run, int result_fd)
        : m_clock(clock),
          m_run(run),
          m_steps(run.script.steps().begin(), run.script.steps().end()),
          m_result_fd(result_fd),
          m_start_ns(run.start_ns) {}

    void machine_built(pc::Machine* machine) override { m_machine = machine; }
    void set_caller(Caller* caller) { m_caller = caller; }

    // Called while the door is busy: input that is due is delivered, but time does not move and a
    // snapshot step stays in the queue.
    void pump() override { run_ready_steps(false); }

    // As the real host's poll(2): what the script delivers now ends the
    // wait at once; with nothing, time runs on to the deadline.
    void wait(int64_t deadline_ns) override {
        // Noted before any step runs, so that the screen is recorded as the door left it, not
        // after new input.
        note_screen();
        const bool delivered = run_ready_steps(true);
        // One advance is taken for each wait, and it moves the clock by its own amount even when
        // that passes the deadline. With steps of 241.5 s, 0.5 s and some keys, this wait takes
        // the 241.5 s and returns; the door runs, and its next wait takes the 0.5 s and then
        // delivers the keys.
        if (!m_steps.empty() && m_steps.front().kind == ScriptStep::Kind::kAdvance) {
            m_clock.advance_ns(m_steps.front().ns);
            m_steps.pop_front();
        } else if (!delivered && deadline_ns > m_clock.now_ns()) {
            // Nobody sleeps: the clock jumps to the deadline. When something was delivered it
            // stands still, so the door meets its input at the moment it began to wait.
            m_clock.set_ns(deadline_ns);
        }
        // Checked after the clock has moved, in simulated seconds since the start of the run.
        if (static_cast<double>(m_clock.now_ns() - m_start_ns) / 1e9 > m_run.time_limit_seconds) {
            m_failure = "the door was still running after the simulated time limit";
            finish(kHungExitCode);
        }
        if (m_caller) m_caller->serviced();
        // Steps that stood behind the advance are delivered before the wait returns. This is not
        // an idle look, so a snapshot there is left for the next wait, when the door has had its
        // chance to redraw.
        run_ready_steps(false);
    }

    [[noreturn]] void terminate(int code) override { finish(code); }

    // The sysop's shell, as far as the door can tell: it starts in the DOS
    // current directory and may leave the drive and directory changed.
    int run_shell(const std::string& host_directory) override {
        m_shell_directories.push_back(host_directory);
        pc::DosKernel& dos = m_machine->dos();
        for (const std::string& path : m_run.shell_changes) {
            // DOS numbers drives from 1 here: 'C' and 'c' both give 3. Each path must therefore
            // begin with its drive letter.
            dos.set_drive(static_cast<unsigned>((path[0] | 0x20) - 'a' + 1));
            dos.chdir(path.c_str());
        }
        return 0;
    }

private:
    // idle: the door is waiting for something (a key, a tick), not busy.
    // True when keys, caller bytes or a hang-up reached the machine.
    bool run_ready_steps(bool idle) {
        // Steps run strictly in order. One that cannot finish yet returns with itself still at the
        // front and so holds back everything behind it; one that is done breaks out of the switch
        // and is removed below.
        bool delivered = false;
        while (!m_steps.empty()) {
            ScriptStep& step = m_steps.front();
            switch (step.kind) {
                case ScriptStep::Kind::kKeys: {
                    // A push that fails means the keyboard buffer is full. The keys that went in
                    // are erased from the step, and the rest stay at the front for a later call,
                    // so long texts arrive in pieces without losing a key.
                    size_t typed = 0;
                    while (typed < step.keys.size() && m_machine->keyboard().push(step.keys[typed])) ++typed;
                    step.keys.erase(step.keys.begin(), step.keys.begin() + static_cast<long>(typed));
                    delivered = delivered || typed > 0;
                    if (!step.keys.empty()) return delivered;  // the rest when the buffer has room
                    break;
                }
                case ScriptStep::Kind::kWaitScreen:
                    if (!screen_shows(step.text)) return delivered;
                    break;
                case ScriptStep::Kind::kWaitCaller:
                    if (!m_caller || m_caller->received().find(step.text) == std::string::npos)
                        return delivered;
                    break;
                case ScriptStep::Kind::kAdvance: return delivered;  // taken when the door next waits
                case ScriptStep::Kind::kCallerBytes:
                    if (m_caller) m_caller->arrive(step.text);
                    // Without a caller on COM1 the step is used up but counts as nothing
                    // delivered, so the wait still runs on to its deadline.
                    delivered = delivered || m_caller;
                    break;
                case ScriptStep::Kind::kHangUp:
                    if (m_caller) m_caller->hang_up();
                    delivered = delivered || m_caller;
                    // Kept relative to the start of the run, as the elapsed time is; a later
                    // hang-up step overwrites it.
                    m_hang_up_ns = m_clock.now_ns() - m_start_ns;
                    break;
                case ScriptStep::Kind::kLockFile: lock_file(step.text); break;
                // A lock lasts as long as its entry in m_locks, so erasing the entry gives it up.
                // A path that was not locked is simply not found.
                case ScriptStep::Kind::kUnlockFile: m_locks.erase(step.text); break;
                case ScriptStep::Kind::kSnapshot:
                    if (!idle) return delivered;  // the screen as the door leaves it while it waits
                    m_snapshots.push_back(screen_text());
                    break;
            }
            m_steps.pop_front();
        }
        return delivered;
    }

    // A lock of its own open file description: it holds against the door's
    // handles although both are in this process.
    void lock_file(const std::string& path) {
        pc::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        // Zeroed start and length cover the whole file however long it grows. The zeroed l_pid is
        // needed too: Linux refuses an open-file-description lock with any other value.
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        // This request does not wait: a file that is missing or already locked by someone else
        // ends the run at once, with the reason as its failure.
        if (!fd || fcntl(fd.get(), F_OFD_SETLK, &range) != 0) {
            m_failure = "could not lock " + path;
            finish(kHungExitCode);
        }
        // The descriptor must outlive this function, or closing it would release the lock.
        m_locks[path] = std::move(fd);
    }

    // Every screen the door left while it waited, each once.
    void note_screen() {
        uint64_t generation = m_machine->screen().generation;
        // An unchanged generation saves building the text again at every wait.
        if (generation == m_noted_generation) return;
        m_noted_generation = generation;
        std::string text = screen_text();
        // A new generation may still look the same, for instance when only colours changed. The
        // comparison is with the last screen noted, so one that comes back after another is
        // recorded again. The form feed ends each screen for ever_showed.
        if (text != m_last_noted) m_screens_seen += text + "\f";
        m_last_noted = std::move(text);
    }

    std::string screen_text() const {
        std::string text;
        for (int row = 0; row < pc::Screen::kRows; ++row)
            text += trim_right(to_utf8(m_machine->screen().row_bytes(row))) + "\n";
        return text;
    }

    // Rows are searched one by one in UTF-8, so the script's text must be UTF-8 too, and text
    // running over the end of a row is not found.
    bool screen_shows(const std::string& text) const {
        const pc::Screen& screen = m_machine->screen();
        for (int row = 0; row < pc::Screen::kRows; ++row)
            if (to_utf8(screen.row_bytes(row)).find(text) != std::string::npos) return true;
        return false;
    }

    // Sends the result and ends the process at once, from however deep in the door it was called,
    // without unwinding or static destructors. finish_door reads these values by position, so the
    // two must change together.
    [[noreturn]] void finish(int code) {
        std::string out;
        put_string(out, std::to_string(code & 0xFF));
        put_string(out, m_failure);
        const pc::Screen& screen = m_machine->screen();
        for (int row = 0; row < pc::Screen::kRows; ++row) {
            // Rows travel as the screen's own code page 437 bytes; DoorResult converts them when
            // asked for text.
            put_string(out, screen.row_bytes(row));
            std::string attributes;
            for (int column = 0; column < pc::Screen::kColumns; ++column)
                attributes.push_back(static_cast<char>(screen.at(row, column).attr));
            put_string(out, attributes);
        }
        put_string(out, std::to_string(screen.cursor_row));
        put_string(out, std::to_string(screen.cursor_column));
        put_string(out, m_caller ? m_caller->received() : std::string());
        put_string(out, std::to_string(m_clock.now_ns() - m_start_ns));
        put_string(out, std::to_string(m_steps.size()));
        put_string(out, std::to_string(m_snapshots.size()));
        for (const std::string& snapshot : m_snapshots) put_string(out, snapshot);
        put_string(out, std::to_string(m_shell_directories.size()));
        for (const std::string& directory : m_shell_directories) put_string(out, directory);
        // The final screen is added without a form feed, as the end of the string closes it. It
        // may repeat the last screen noted.
        put_string(out, m_screens_seen + screen_text());
        put_string(out, std::to_string(m_hang_up_ns));
        write_all(m_result_fd, out);
        _exit(code & 0xFF);
    }

    pc::SimClock& m_clock;
    // Held by reference, so the run must live as long as the host.
    const DoorRun& m_run;
    // A copy, because steps are eaten away as they are played while the run stays constant.
    std::deque<ScriptStep> m_steps;
    int m_result_fd;
    int64_t m_start_ns;
    // Null until machine_built is called: the host has to exist before the machine that is built
    // on it.
    pc::Machine* m_machine = nullptr;
    Caller* m_caller = nullptr;
    std::string m_failure;
    std::vector<std::string> m_snapshots;
    std::vector<std::string> m_shell_directories;
    // A starting value that no generation is expected to equal, so the first wait notes its
    // screen.
    uint64_t m_noted_generation = ~uint64_t{0};
    std::string m_last_noted;
    std::string m_screens_seen;
    std::map<std::string, pc::UniqueFd> m_locks;
    // -1 tells finish_door that the script never hung up.
    int64_t m_hang_up_ns = -1;
};

// Root reads and writes any file whatever its mode, and renames over another
// user's file in a sticky folder; without these capabilities the process
// meets the modes as any user does.
void drop_file_mode_override() {
    // Version 3 of the interface passes 64 capability bits as two 32-bit halves, hence the array
    // of two. Pid 0 means this process.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return;
    // All three capabilities are numbered below 32, so their bits lie in the first half.
    const uint32_t mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
    // The kernel looks at the effective set when it checks a file's mode, so clearing the bits
    // there is enough.
    data[0].effective &= ~mask;
    syscall(SYS_capset, &header, data);
}

[[noreturn]] void run_child(const DoorRun& run, int result_fd) {
    alarm(kWatchdogSeconds);
    if (run.file_size_limit > 0) {
        // Writes past the limit then fail (EFBIG) instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
        // The limit counts for regular files only; the pipe that carries the result is not
        // affected.
        rlimit limit{static_cast<rlim_t>(run.file_size_limit), static_cast<rlim_t>(run.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (run.honour_file_modes) drop_file_mode_override();
    // The order matters: the host refers to the clock, and the machine to both, so each must be
    // built before and outlive the next.
    pc::SimClock clock(run.start_ns);
    ScriptHost host(clock, run, result_fd);
    pc::DriveMap drives = pc::DriveMap::standard();
    for (const auto& [letter, root] : run.drives)
        drives.roots[static_cast<size_t>((letter | 0x20) - 'a')] = root;
    pc::Machine machine(clock, host, drives);
    machine.dos().set_lock_wait(int64_t{run.lock_wait_seconds} * pc::kNanosPerSecond);
    for (const auto& [name, value] : run.environment) machine.set_environment(name, value);
    pc::CurrentMachine current(machine);
    std::unique_ptr<Caller> caller;
    if (run.caller_on_com1) caller = std::make_unique<Caller>(machine);
    host.set_caller(caller.get());

    // A copy, since argv needs writable characters and the run is constant. argv points into these
    // strings, so the vector must not change once the pointers are taken.
    std::vector<std::string> args = run.args;
    std::vector<char*> argv;
    static char program_name[] = "quillo";
    argv.push_back(program_name);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    try {
        // The closing null is not counted: with one argument argv has three entries and argc is 2.
        crt::exit(quillo::main(static_cast<int>(argv.size()) - 1, argv.data()));
    } catch (...) {
        _exit(kThrewExitCode);
    }
}

}  // namespace

// The word as the BIOS keeps it: scan code in the high byte, character in the low one. Enter is
// scan 0x1C and character 0x0D, so 0x1C0D.
uint16_t key_word_for(uint8_t ascii) {
    if (ascii >= 32 && ascii <= 126) return static_cast<uint16_t>(kScanOfAscii[ascii - 32] << 8 | ascii);
    // Enter, Backspace and Tab are 13, 8 and 9, which also lie in the Ctrl range below, so they
    // must be picked out first to get the scan codes of their own keys.
    switch (ascii) {
        case '\r': return 0x1C0D;
        case '\b': return 0x0E08;
        case '\t': return 0x0F09;
        case 27: return 0x011B;
        default: break;
    }
    // Ctrl with a letter keeps the scan code of the letter's key. For 3, 'a' + 3 - 1 - 32 is 67,
    // the place of 'c' in the table.
    if (ascii >= 1 && ascii <= 26)
        return static_cast<uint16_t>(kScanOfAscii['a' + ascii - 1 - 32] << 8 | ascii);
    return ascii;  // a byte typed with Alt and the keypad: no scan code
}

// The whole text is one step; "\r" in it presses Enter.
Script& Script::type(std::string_view text) {
    ScriptStep step{ScriptStep::Kind::kKeys, {}, {}, 0};
    for (char c : text) step.keys.push_back(key_word_for(static_cast<uint8_t>(c)));
    m_steps.push_back(std::move(step));
    return *this;
}

Script& Script::key(uint16_t key_word) {
    m_steps.push_back({ScriptStep::Kind::kKeys, {key_word}, {}, 0});
    return *this;
}

Script& Script::wait_for(std::string_view screen_text) {
    m_steps.push_back({ScriptStep::Kind::kWaitScreen, {}, std::string(screen_text), 0});
    return *this;
}

Script& Script::wait_for_caller(std::string_view bytes) {
    m_steps.push_back({ScriptStep::Kind::kWaitCaller, {}, std::string(bytes), 0});
    return *this;
}

// Kept as whole nanoseconds, so 239.5 becomes 239,500,000,000.
Script& Script::advance_seconds(double seconds) {
    m_steps.push_back({ScriptStep::Kind::kAdvance, {}, {}, static_cast<int64_t>(seconds * 1e9)});
    return *this;
}

Script& Script::caller_sends(std::string_view bytes) {
    m_steps.push_back({ScriptStep::Kind::kCallerBytes, {}, std::string(bytes), 0});
    return *this;
}

Script& Script::snapshot() {
    m_steps.push_back({ScriptStep::Kind::kSnapshot, {}, {}, 0});
    return *this;
}

Script& Script::lock_file(std::string_view path) {
    m_steps.push_back({ScriptStep::Kind::kLockFile, {}, std::string(path), 0});
    return *this;
}

Script& Script::unlock_file(std::string_view path) {
    m_steps.push_back({ScriptStep::Kind::kUnlockFile, {}, std::string(path), 0});
    return *this;
}

Script& Script::hang_up() {
    m_steps.push_back({ScriptStep::Kind::kHangUp, {}, {}, 0});
    return *this;
}

// The row must be 0 to 24; the index is not checked.
std::string DoorResult::row_text(int row) const {
    return trim_right(to_utf8(rows[static_cast<size_t>(row)]));
}

std::string DoorResult::screen_text() const {
    std::string text;
    for (int row = 0; row < 25; ++row) text += row_text(row) + "\n";
    return text;
}

// Splits the record at form feeds into screens, and each screen at newlines into rows. Text is
// looked for within one row, never across two. Rows were trimmed when recorded, so text that
// relies on blanks at the end of a row is not found.
bool DoorResult::ever_showed(std::string_view text) const {
    for (size_t start = 0, end; start < screens_seen.size(); start = end + 1) {
        end = screens_seen.find('\f', start);
        if (end == std::string::npos) end = screens_seen.size();
        std::string_view screen(screens_seen.data() + start, end - start);
        for (size_t row_start = 0, row_end; row_start < screen.size(); row_start = row_end + 1) {
            row_end = screen.find('\n', row_start);
            if (row_end == std::string_view::npos) row_end = screen.size();
            if (screen.substr(row_start, row_end - row_start).find(text) != std::string_view::npos)
                return true;
        }
    }
    return false;
}

// Looks at the last screen only, in rows that still have their blanks at the end, unlike row_text.
bool DoorResult::screen_contains(std::string_view text) const {
    for (int row = 0; row < 25; ++row)
        if (to_utf8(rows[static_cast<size_t>(row)]).find(text) != std::string::npos) return true;
    return false;
}

DoorResult run_door(const DoorRun& run) {
    return finish_door(start_door(run));
}

// The door runs in a new process of the test program itself (not a fork of
// this one), so its static state starts as at load, whatever earlier tests
// in this process did to it.
DoorProcess start_door(const DoorRun& run) {
    int result_pipe[2];
    int run_pipe[2];
    if (pipe(result_pipe) != 0) return {};
    if (pipe(run_pipe) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        // Only its two pipes go with the door: another door's pipe left open
        // here would keep that door's parent waiting.
        dup2(run_pipe[0], 3);
        dup2(result_pipe[1], 4);
        // Descriptors 0 to 2 stay open, so the door's messages come out with the test program's
        // own.
        close_range(5, ~0U, 0);
        std::string run_fd = "3";
        std::string result_fd = "4";
        // The flag fills both argv[0] and argv[1], which puts the two descriptor numbers at
        // argv[2] and argv[3], where door_child_main reads them.
        char flag[] = "--door-child";
        char* argv[] = {flag, flag, run_fd.data(), result_fd.data(), nullptr};
        execv("/proc/self/exe", argv);
        // Reached only when execv fails. finish_door then finds an empty pipe and reports that no
        // result was left.
        _exit(127);
    }
    // The parent must give up its own write end, or read_all in finish_door would never see the
    // end of the result.
    close(result_pipe[1]);
    close(run_pipe[0]);
    write_all(run_pipe[1], encode_run(run));
    // Closing marks the end of the run for the child, which reads all of it before it starts the
    // door.
    close(run_pipe[1]);
    return {child, result_pipe[0]};
}

// Exit code 2 stands for bad arguments or a run that could not be decoded, both without a result.
// On the good path run_child does not return, so nothing follows it.
int door_child_main(int argc, char* argv[]) {
    if (argc < 4) return 2;
    int run_fd = std::atoi(argv[2]);
    int result_fd = std::atoi(argv[3]);
    DoorRun run;
    if (!decode_run(read_all(run_fd), &run)) return 2;
    close(run_fd);
    run_child(run, result_fd);
}

DoorResult finish_door(DoorProcess process) {
    DoorResult result;
    if (process.pid < 0) {
        result.failure = "the door could not be started";
        return result;
    }
    // Read before waiting for the process: a result larger than the pipe's buffer would keep the
    // child blocked in its write, and a wait here would then never end.
    std::string bytes = read_all(process.result_fd);
    close(process.result_fd);
    int status = 0;
    while (waitpid(process.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.failure = "the door died of signal " + std::to_string(WTERMSIG(status));
    if (result.exit_code == kThrewExitCode) result.failure = "the door threw an exception";

    size_t at = 0;
    std::string value;
    // The exit code in the record is read only to see that there is a record; the one reported
    // comes from waitpid. A reason already found, such as a signal, is kept over the general
    // message.
    if (!get_string(bytes, &at, &value)) {
        if (result.failure.empty()) result.failure = "the door left no result";
        return result;
    }
    std::string failure;
    get_string(bytes, &at, &failure);
    if (!failure.empty()) result.failure = failure;
    // The 25 must agree with pc::Screen::kRows, which finish loops over, or every later value
    // shifts.
    for (size_t row = 0; row < 25; ++row) {
        get_string(bytes, &at, &result.rows[row]);
        get_string(bytes, &at, &result.attributes[row]);
    }
    if (get_string(bytes, &at, &value)) result.cursor_row = std::stoi(value);
    if (get_string(bytes, &at, &value)) result.cursor_column = std::stoi(value);
    get_string(bytes, &at, &result.caller_received);
    if (get_string(bytes, &at, &value)) result.elapsed_seconds = static_cast<double>(std::stoll(value)) / 1e9;
    if (get_string(bytes, &at, &value)) result.steps_left = std::stoul(value);
    if (get_string(bytes, &at, &value)) {
        size_t count = std::stoul(value);
        for (size_t i = 0; i < count && get_string(bytes, &at, &value); ++i)
            result.snapshots.push_back(value);
    }
    if (get_string(bytes, &at, &value)) {
        size_t count = std::stoul(value);
        for (size_t i = 0; i < count && get_string(bytes, &at, &value); ++i)
            result.shell_directories.push_back(value);
    }
    get_string(bytes, &at, &result.screens_seen);
    // A negative time means no hang-up step was played, and hang_up_seconds is left as it was.
    if (get_string(bytes, &at, &value) && std::stoll(value) >= 0)
        result.hang_up_seconds = static_cast<double>(std::stoll(value)) / 1e9;
    return result;
}

}  // namespace quillo_test
