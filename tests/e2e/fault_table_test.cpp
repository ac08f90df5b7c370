// The built quillo meeting faults as a BBS machine meets them: the caller's
// connection ended by FIN or RST, SIGHUP and SIGTERM from the BBS, SIGINT and
// SIGQUIT from outside or typed as Ctrl-C and Ctrl-\ on a terminal, at every
// stage of a call; a full file system, a read-only comment.txt and a lock
// another program holds. Each row checks the exit code, the time from the
// fault to the exit, comment.txt byte for byte and the host record byte for
// byte. Rows run side by side, each door in a directory of its own with its
// own pseudo-terminal and TCP port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/drop_files.h"
#include "support/real_process.h"

namespace quillo_test {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

enum class Stage { kBeforeGreeting, kMidLine, kAfterLine1, kThankYou, kBanner, kChat, kMore };
enum class Fault { kFin, kRst, kSigHup, kSigTerm, kSigInt, kSigQuit, kCtrlC, kCtrlBackslash };

const char* stage_name(Stage stage) {
    switch (stage) {
        case Stage::kBeforeGreeting: return "before the greeting";
        case Stage::kMidLine: return "mid-line";
        case Stage::kAfterLine1: return "after line 1";
        case Stage::kThankYou: return "in the thank-you pause";
        case Stage::kBanner: return "in the banner pause";
        case Stage::kChat: return "in chat";
        case Stage::kMore: return "at MORE";
    }
    return "?";
}

const char* fault_name(Fault fault) {
    switch (fault) {
        case Fault::kFin: return "FIN";
        case Fault::kRst: return "RST";
        case Fault::kSigHup: return "SIGHUP";
        case Fault::kSigTerm: return "SIGTERM";
        case Fault::kSigInt: return "SIGINT";
        case Fault::kSigQuit: return "SIGQUIT";
        case Fault::kCtrlC: return "Ctrl-C typed";
        case Fault::kCtrlBackslash: return "Ctrl-\\ typed";
    }
    return "?";
}

// The record of the caller online, ZELDOS.DAT: its credit word at 103 is
// 'zz' (31354), and a credit of 10 makes it 31364.
const std::string kRecord(141, 'z');
std::string credited_record() {
    std::string record = kRecord;
    record[103] = static_cast<char>(31364 & 0xFF);
    record[104] = static_cast<char>(31364 >> 8);
    return record;
}

std::string greeting_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "greeting line " + std::to_string(i) + "\r\n";
    return text;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Nothing when the path is no regular file (a pipe would block the reading).
std::optional<std::string> read_file(const std::string& path) {
    if (!std::filesystem::is_regular_file(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void send_text(int fd, const std::string& bytes) {
    ssize_t ignored_count = write(fd, bytes.data(), bytes.size());
    (void)ignored_count;
}

// The pending-signal masks of a process, from /proc: whether sig is still
// waiting to be taken.
bool signal_pending(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const unsigned long long bit = 1ULL << (sig - 1);
    while (std::getline(status, line)) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            if (std::strtoull(line.c_str() + 7, nullptr, 16) & bit) return true;
        }
    }
    return false;
}

// One door with its sysop's terminal on a pseudo-terminal and its caller on a
// TCP socket.
class Door {
public:
    Door() = default;
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;
    ~Door() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_caller >= 0) close(m_caller);
        if (m_master >= 0) close(m_master);
        if (m_drain.joinable()) m_drain.join();
    }

    // Ports are handed out one door at a time, until the door listens.
    bool start(const std::string& dir, std::vector<std::string> options, bool honour_file_modes) {
        static std::mutex starting;
        std::lock_guard<std::mutex> one_at_a_time(starting);
        int port = free_port();
        options.insert(options.begin(),
                       {"--telnet", "off", "--com1", "listen:127.0.0.1:" + std::to_string(port)});
        QuilloCommand command(options);
        static char term[] = "TERM=xterm";
        static char path[] = "PATH=/usr/bin:/bin";
        char* envp[] = {term, path, nullptr};
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        m_pid = forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid == 0) {
            close_range(3, ~0U, 0);
            if (chdir(dir.c_str()) != 0) _exit(126);
            // Root passes over file modes; without these two capabilities
            // in its bounding set, the door meets them as any user does.
            if (honour_file_modes) {
                prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
                prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
            }
            execve(command.program(), command.argv(), envp);
            _exit(127);
        }
        if (m_pid < 0) return false;
        m_drain = std::thread([this] {
            char chunk[4096];
            for (;;) {
                ssize_t n = read(m_master, chunk, sizeof chunk);
                if (n <= 0) break;
                std::lock_guard<std::mutex> lock(m_sysop_mutex);
                m_sysop.append(chunk, static_cast<size_t>(n));
            }
        });
        m_caller = connect_with_retry(port);
        return m_caller >= 0;
    }

    bool caller_sees(const std::string& text, double seconds = 10) {
        return read_until(m_caller, text, &m_seen, seconds);
    }
    // What the caller has seen so far.
    const std::string& caller_seen() const { return m_seen; }
    void caller_sends(const std::string& bytes) { send_text(m_caller, bytes); }
    void sysop_types(const std::string& bytes) { send_text(m_master, bytes); }
    bool sysop_terminal_shows(const std::string& text, double seconds = 5) {
        auto start = Clock::now();
        while (seconds_since(start) < seconds) {
            {
                std::lock_guard<std::mutex> lock(m_sysop_mutex);
                if (m_sysop.find(text) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::string sysop_terminal_text() {
        std::lock_guard<std::mutex> lock(m_sysop_mutex);
        return m_sysop;
    }

    void hang_up(bool reset) {
        if (reset) {
            linger abort{1, 0};
            setsockopt(m_caller, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        close(m_caller);
        m_caller = -1;
    }
    void signal(int sig) { kill(m_pid, sig); }
    // Until the signal has been taken by the process (or it ended).
    bool signal_taken(int sig, double seconds = 5) {
        auto start = Clock::now();
        while (seconds_since(start) < seconds) {
            if (!signal_pending(m_pid, sig)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool running() {
        int status = 0;
        pid_t got = waitpid(m_pid, &status, WNOHANG);
        if (got == m_pid) {
            m_status = status;
            m_pid = -1;
            return false;
        }
        return true;
    }
    // The exit code (-1: ended by a signal, or still running after the time).
    int wait_exit(double seconds) {
        auto start = Clock::now();
        while (m_pid > 0 && seconds_since(start) < seconds) {
            if (!running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (m_pid > 0) return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_master = -1;
    int m_caller = -1;
    int m_status = 0;
    std::string m_seen;
    std::thread m_drain;
    std::mutex m_sysop_mutex;
    std::string m_sysop;
};

struct Outcome {
    std::string failure;  // a step of the row that did not happen
    int exit_code = -1;
    double seconds_to_exit = 0;
    std::optional<std::string> comment_log;
    std::optional<std::string> record;
    std::optional<std::string> sysop_log;  // sysop.log, where the row asks for one
    std::string caller_seen;
    std::string sysop_terminal;  // what reached the door's terminal (its standard error)
};

// A scratch directory of the row's own (threads share the working directory).
struct RowDirectory {
    RowDirectory() {
        char name[] = "/tmp/quillo-fault-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~RowDirectory() {
        std::error_code ignore;
        std::filesystem::remove_all(path, ignore);
    }
    RowDirectory(const RowDirectory&) = delete;
    RowDirectory& operator=(const RowDirectory&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

void set_up_door_files(const RowDirectory& dir, bool greeting_file) {
    write_file(dir.file("QUILLO.CNF"), quillo_cnf(".", "Test BBS", "0", "5", "10"));
    write_file(dir.file("DOOR.SYS"), door_sys({{1, "COM1:"}, {5, "38400"}}));
    write_file(dir.file("ZELDOS.DAT"), kRecord);
    if (greeting_file) write_file(dir.file("comment"), greeting_lines(40));
}

// Brings the call to the stage; false when the door never got there.
bool reach(Door& door, Stage stage) {
    switch (stage) {
        case Stage::kBeforeGreeting: return true;
        case Stage::kMore: return door.caller_sees("MORE - ");
        case Stage::kMidLine:
            if (!door.caller_sees(" 1: ")) return false;
            door.caller_sends("half a li");
            return door.caller_sees("half a li");
        default: break;
    }
    if (!door.caller_sees(" 1: ")) return false;
    door.caller_sends("first line\r");
    if (!door.caller_sees(" 2: ")) return false;
    switch (stage) {
        case Stage::kThankYou: door.caller_sends("\r"); return door.caller_sees("I appreciate your input!");
        case Stage::kBanner: door.caller_sends("\r"); return door.caller_sees("All Rights Reserved\r\n\r\n");
        case Stage::kChat: door.sysop_types("\x1b[21~"); return door.caller_sees("Hi, This Is");  // F10
        default: return true;
    }
}

// Strikes; for a fault the door ignores, proves it was taken and the door
// lives on, then hangs up. The moment the door should start leaving.
bool strike(Door& door, Fault fault, std::string* failure) {
    switch (fault) {
        case Fault::kFin: door.hang_up(false); return true;
        case Fault::kRst: door.hang_up(true); return true;
        case Fault::kSigHup: door.signal(SIGHUP); return true;
        case Fault::kSigTerm: door.signal(SIGTERM); return true;
        case Fault::kSigInt: door.signal(SIGINT); break;
        case Fault::kSigQuit: door.signal(SIGQUIT); break;
        case Fault::kCtrlC: door.sysop_types("\x03"); break;
        case Fault::kCtrlBackslash: door.sysop_types("\x1c"); break;
    }
    // A character the terminal turns into a signal is echoed (as ^C, or a
    // caret and a backslash) once it has sent the signal.
    if (fault == Fault::kCtrlC && !door.sysop_terminal_shows("^C")) *failure = "the terminal sent no SIGINT";
    if (fault == Fault::kCtrlBackslash && !door.sysop_terminal_shows("^\\"))
        *failure = "the terminal sent no SIGQUIT";
    int sig = fault == Fault::kSigInt || fault == Fault::kCtrlC ? SIGINT : SIGQUIT;
    if (failure->empty() && !door.signal_taken(sig)) *failure = "the signal was never taken";
    if (failure->empty() && !door.running()) *failure = std::string("the door died of ") + fault_name(fault);
    door.hang_up(false);
    return failure->empty();
}

Outcome run_hang_up_row(Stage stage, Fault fault) {
    Outcome outcome;
    RowDirectory dir;
    set_up_door_files(dir, stage == Stage::kMore);
    {
        Door door;
        bool on_terminal = stage == Stage::kChat;  // the sysop's F10 comes from the terminal
        if (!door.start(dir.path, {on_terminal ? "--terminal" : "--headless", "--log", dir.file("sysop.log")},
                        false)) {
            outcome.failure = "the door did not start";
            return outcome;
        }
        if (!reach(door, stage)) {
            outcome.failure = std::string("never reached ") + stage_name(stage);
            return outcome;
        }
        // The log is written as the call goes, not kept for the exit (the
        // first stage strikes as soon as the caller is there).
        if (stage != Stage::kBeforeGreeting &&
            read_file(dir.file("sysop.log")).value_or("").find("arrival: JOHN Q PUBLIC") ==
                std::string::npos) {
            outcome.failure = "no arrival in the log during the call";
            return outcome;
        }
        strike(door, fault, &outcome.failure);
        auto struck = Clock::now();
        outcome.exit_code = door.wait_exit(10);
        outcome.seconds_to_exit = seconds_since(struck);
    }
    outcome.comment_log = read_file(dir.file("comment.txt"));
    outcome.record = read_file(dir.file("ZELDOS.DAT"));
    outcome.sysop_log = read_file(dir.file("sysop.log"));
    return outcome;
}

// Runs every row, a few at a time.
template <typename Row>
std::vector<Outcome> run_rows(const std::vector<Row>& rows, const std::function<Outcome(const Row&)>& run) {
    std::vector<Outcome> outcomes(rows.size());
    std::atomic<size_t> next{0};
    constexpr int kWorkers = 8;
    std::vector<std::thread> workers;
    workers.reserve(kWorkers);
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back([&] {
            for (size_t row; (row = next++) < rows.size();) outcomes[row] = run(rows[row]);
        });
    for (std::thread& worker : workers) worker.join();
    return outcomes;
}

const std::regex kFirstLineBlock("\r\n\\*{31}\r\n [0-9/]{8}  [0-9:]{8} \r\nJOHN Q PUBLIC\r\nfirst line\r\n");

TEST(FaultTable, HangUpsAndInterruptsAtEveryStage) {
    struct Row {
        Stage stage;
        Fault fault;
    };
    std::vector<Row> rows;
    for (Stage stage : {Stage::kBeforeGreeting, Stage::kMidLine, Stage::kAfterLine1, Stage::kThankYou,
                        Stage::kBanner, Stage::kChat, Stage::kMore})
        for (Fault fault : {Fault::kFin, Fault::kRst, Fault::kSigHup, Fault::kSigTerm, Fault::kSigInt,
                            Fault::kSigQuit, Fault::kCtrlC, Fault::kCtrlBackslash}) {
            // Keys typed on the terminal are the door's own keys when it
            // draws there (raw mode): only a headless door's terminal
            // turns them into signals.
            bool typed = fault == Fault::kCtrlC || fault == Fault::kCtrlBackslash;
            if (typed && stage == Stage::kChat) continue;
            rows.push_back({stage, fault});
        }
    std::vector<Outcome> outcomes =
        run_rows<Row>(rows, [](const Row& row) { return run_hang_up_row(row.stage, row.fault); });

    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Outcome& got = outcomes[i];
        std::string name = std::string(fault_name(row.fault)) + " " + stage_name(row.stage);
        EXPECT_EQ(got.failure, "") << name;
        if (!got.failure.empty()) continue;
        EXPECT_EQ(got.exit_code, 157) << name;
        EXPECT_LT(got.seconds_to_exit, 1.0) << name;
        // Every line ended with Enter is kept; a half-typed one is not.
        bool line_kept = row.stage == Stage::kAfterLine1 || row.stage == Stage::kThankYou ||
                         row.stage == Stage::kBanner || row.stage == Stage::kChat;
        if (line_kept) {
            EXPECT_TRUE(got.comment_log && std::regex_match(*got.comment_log, kFirstLineBlock))
                << name << ": " << got.comment_log.value_or("(none)");
        } else {
            EXPECT_FALSE(got.comment_log.has_value()) << name << ": " << *got.comment_log;
        }
        // The credit is written before the thanks, and only for a comment.
        bool credited = row.stage == Stage::kThankYou || row.stage == Stage::kBanner;
        EXPECT_EQ(got.record.value_or(""), credited ? credited_record() : kRecord) << name;
        // The log tells how the call ended, the lines kept counted, and its
        // last line is the code the process ended with, said once.
        const std::string log = got.sysop_log.value_or("");
        const std::string last = "call ended: exit code " + std::to_string(got.exit_code) + "\n";
        EXPECT_TRUE(log.size() > last.size() && log.compare(log.size() - last.size(), last.size(), last) == 0)
            << name << ":\n"
            << log;
        EXPECT_EQ(log.find("call ended"), log.rfind("call ended")) << name << ":\n" << log;
        EXPECT_NE(log.find("the caller hung up (carrier lost)"), std::string::npos) << name << ":\n" << log;
        EXPECT_EQ(log.find("1 line logged to comment.txt") != std::string::npos, line_kept) << name << ":\n"
                                                                                            << log;
    }
}

// --- Faults of the file system ---------------------------------------------

// An earlier node's block, 50 bytes short of a whole page of the file system.
std::string earlier_log(size_t size) {
    std::string log = "\r\n*******************************\r\n 12/21/26  09:15:02 \r\nMARY ROE\r\n";
    while (log.size() + 60 < size) log += std::string(58, '.') + "\r\n";
    log += std::string(size - log.size() - 2, '-') + "\r\n";
    return log;
}

// A comment ended with Enter on an empty line, or (refused_at_once) a first
// line the door cannot log; the door's end from there.
// after_the_end strikes once the entry has ended, and the time to the exit
// is counted from it.
Outcome comment_and_end(const RowDirectory& dir, std::vector<std::string> options, bool honour_file_modes,
                        const std::function<void(Door&)>& before_the_end = {},
                        const std::string& caller_then = "Returning to Test BBS.", bool hang_up = false,
                        bool refused_at_once = false, const std::function<void(Door&)>& after_the_end = {}) {
    Outcome outcome;
    {
        Door door;
        if (!door.start(dir.path, std::move(options), honour_file_modes)) {
            outcome.failure = "the door did not start";
            return outcome;
        }
        if (!door.caller_sees(" 1: ")) {
            outcome.failure = "no comment prompt";
            return outcome;
        }
        door.caller_sends("first line\r");
        auto ended = Clock::now();
        if (!door.caller_sees(" 2: ", 2)) {
            if (!refused_at_once) {
                outcome.failure = "no second prompt";
                return outcome;
            }
        } else {
            if (before_the_end) before_the_end(door);
            door.caller_sends("\r");
            ended = Clock::now();
        }
        if (after_the_end) {
            after_the_end(door);
            ended = Clock::now();
        }
        if (hang_up) door.hang_up(false);
        if (!hang_up && !door.caller_sees(caller_then, 20))
            outcome.failure = "the caller never saw " + caller_then;
        outcome.exit_code = door.wait_exit(20);
        outcome.seconds_to_exit = seconds_since(ended);
        outcome.caller_seen = door.caller_seen();
        outcome.sysop_terminal = door.sysop_terminal_text();
    }
    outcome.comment_log = read_file(dir.file("comment.txt"));
    outcome.record = read_file(dir.file("ZELDOS.DAT"));
    outcome.sysop_log = read_file(dir.file("sysop.log"));
    return outcome;
}

// A small file system of the row's own, filled up once the door's files are
// there (root only: skipped otherwise).
struct FullFileSystem {
    explicit FullFileSystem(const RowDirectory& dir) : path(dir.path) {
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted) why_not = std::strerror(errno);
    }
    ~FullFileSystem() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;
    void fill() const {
        std::ofstream filler(path + "/filler", std::ios::binary);
        std::string page(4096, 'f');
        for (int i = 0; i < 64 && filler.write(page.data(), static_cast<std::streamsize>(page.size())); ++i)
            filler.flush();
    }
    std::string path;
    bool mounted = false;
    std::string why_not;
};

// A full disk meets each file the door writes: the comment block, and every
// credit target where the disk has no page for it (a record of 0 bytes, a
// new MODUSER.DAT, the temporary DOOR.SYS). Nothing is written half, and no
// credit is announced or logged that is not on the disk.
TEST(FaultTable, FullFileSystem) {
    {
        RowDirectory probe;
        FullFileSystem disk(probe);
        if (!disk.mounted)
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.why_not
                         << "): the full file system is tried as root only";
    }
    struct Row {
        const char* name;
        const char* pcboard;  // QUILLO.CNF line 3
        const char* credit;   // --credit
        const char* record;   // the host record the BBS left ("": none)
        bool block_fits;      // whether the comment block finds room
        const char* target;   // the file the credit goes to
        const char* note;     // the sysop's note of no credit ("": the block is not logged)
    };
    const std::vector<Row> rows = {
        {"half a comment block fits", "0", "host-record", "ZELDOS.DAT", false, "ZELDOS.DAT", ""},
        {"a ZELDOS.DAT of 0 bytes", "0", "host-record", "ZELDOS.DAT", true, "ZELDOS.DAT",
         "No credit given: ZELDOS.DAT in . could not be written"},
        {"a PCBOARD.SYS of 0 bytes", "1", "host-record", "PCBOARD.SYS", true, "PCBOARD.SYS",
         "No credit given: PCBOARD.SYS in . could not be written"},
        {"a new MODUSER.DAT", "0", "moduser", "", true, "MODUSER.DAT",
         "No credit given: MODUSER.DAT in . could not be written"},
        {"DOOR.SYS line 42", "0", "door-sys", "", true, "DOOR.SYS",
         "No credit given: DOOR.SYS in . could not be written"},
    };
    // The earlier blocks end 50 bytes short of a page (the block's first 50
    // bytes fit, the rest finds the disk full), or leave room for the block.
    auto before_of = [](const Row& row) { return earlier_log(row.block_fits ? 1000 : 4096 - 50); };
    std::vector<Outcome> outcomes = run_rows<Row>(rows, [&](const Row& row) {
        RowDirectory dir;
        FullFileSystem disk(dir);
        if (!disk.mounted) {
            Outcome none;
            none.failure = "no tmpfs";
            return none;
        }
        write_file(dir.file("QUILLO.CNF"), quillo_cnf(".", "Test BBS", row.pcboard, "5", "10"));
        write_file(dir.file("DOOR.SYS"), door_sys({{1, "COM1:"}, {5, "38400"}}));
        // A record of 0 bytes has no page of the disk; the one that is not
        // the target is whole.
        write_file(dir.file("ZELDOS.DAT"),
                   std::string(row.record) == "ZELDOS.DAT" && row.block_fits ? "" : kRecord);
        if (std::string(row.record) == "PCBOARD.SYS") write_file(dir.file("PCBOARD.SYS"), "");
        write_file(dir.file("comment.txt"), before_of(row));
        write_file(dir.file("sysop.log"), "2026-01-01 00:00:00 node 1: an earlier call\n");
        disk.fill();
        Outcome got = comment_and_end(
            dir, {"--headless", "--credit", row.credit, "--log", dir.file("sysop.log")}, false);
        got.record = read_file(dir.file(row.target));
        return got;
    });
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Outcome& got = outcomes[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(got.failure, "");
        EXPECT_EQ(got.exit_code, 0);
        EXPECT_LT(got.seconds_to_exit, 10.0);
        const std::string before = before_of(row);
        if (row.block_fits) {
            EXPECT_TRUE(got.comment_log && got.comment_log->rfind(before, 0) == 0 &&
                        std::regex_match(got.comment_log->substr(before.size()), kFirstLineBlock))
                << got.comment_log.value_or("(none)");
        } else {
            EXPECT_EQ(got.comment_log.value_or("(none)"), before) << "comment.txt exactly as it was";
        }
        // The target keeps what it held; the caller hears of no credit, and
        // the log tells none.
        std::string target = row.target;
        if (target == "DOOR.SYS")
            EXPECT_EQ(got.record.value_or("(none)"), door_sys({{1, "COM1:"}, {5, "38400"}}));
        else if (target == "MODUSER.DAT")
            EXPECT_FALSE(got.record.has_value()) << "no MODUSER.DAT, not even a torn one";
        else
            EXPECT_EQ(got.record.value_or("(none)"), row.block_fits ? "" : kRecord);
        EXPECT_EQ(got.caller_seen.find("earned"), std::string::npos) << got.caller_seen;
        const std::string log = got.sysop_log.value_or("(no log)");
        EXPECT_EQ(log.find("credit: 10 minutes"), std::string::npos) << log;
        if (*row.note) {
            EXPECT_NE(log.find(row.note), std::string::npos) << log;
        }
    }
}

TEST(FaultTable, CommentLogThatCannotBeAppendedTo) {
    RowDirectory dir;
    set_up_door_files(dir, false);
    const std::string before = earlier_log(300);
    write_file(dir.file("comment.txt"), before);
    chmod(dir.file("comment.txt").c_str(), 0444);
    Outcome got = comment_and_end(dir, {"--headless"}, true, {}, "Returning to Test BBS.", false, true);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_LT(got.seconds_to_exit, 10.0);
    EXPECT_EQ(got.comment_log.value_or("(none)"), before);
    EXPECT_EQ(got.record.value_or(""), kRecord);
}

// The sysop's log gone from under the door during the call (a directory or
// a named pipe where it was): the sysop is told once, on standard error, and
// the call goes on to its ordinary end, never waiting on the pipe.
TEST(FaultTable, LogThatCannotBeWrittenDuringTheCall) {
    struct Row {
        const char* name;
        std::function<void(const std::string& path)> swap;
    };
    const std::vector<Row> rows = {
        {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"a named pipe", [](const std::string& path) { mkfifo(path.c_str(), 0666); }},
    };
    std::vector<Outcome> outcomes = run_rows<Row>(rows, [](const Row& row) {
        RowDirectory dir;
        set_up_door_files(dir, false);
        return comment_and_end(dir, {"--headless", "--log", dir.file("sysop.log")}, false, [&](Door&) {
            std::filesystem::remove(dir.file("sysop.log"));
            row.swap(dir.file("sysop.log"));
        });
    });
    for (size_t i = 0; i < rows.size(); ++i) {
        const Outcome& got = outcomes[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(got.failure, "");
        EXPECT_EQ(got.exit_code, 0);
        EXPECT_LT(got.seconds_to_exit, 10.0);
        EXPECT_NE(got.caller_seen.find("You have just earned 10 minutes online credit!"), std::string::npos);
        EXPECT_EQ(got.record.value_or(""), credited_record());
        const std::string note = "quillo: The sysop's log could not be written: ";
        const std::string& told = got.sysop_terminal;
        EXPECT_NE(told.find(note), std::string::npos) << told;
        EXPECT_EQ(told.find(note), told.rfind(note)) << "told once: " << told;
    }
}

// A named pipe where the door's files are (another local user's, in a shared
// node folder) never blocks the door: the greeting file is shown as none, a
// comment.txt or a host record as one that cannot be read, a DOOR.SYS as
// one that may not be read; every call ends on its own, at once.
TEST(FaultTable, NamedPipesWhereTheDoorsFilesAre) {
    struct Row {
        const char* file;
        bool prompt;  // the comment prompt comes, and a comment is given
        int exit_code;
        const char* caller_sees;  // "": nothing
        const char* logged;
    };
    const std::vector<Row> rows = {
        {"comment.txt", false, 0, "Returning to Test BBS.", "comment.txt could not be read"},
        {"comment", true, 0, "Greetings John,", "greeting file comment not shown"},
        {"ZELDOS.DAT", true, 0, "Thank you John!", "No credit given: ZELDOS.DAT in . could not be read"},
        {"DOOR.SYS", false, 1, "", "DOOR.SYS is a named pipe (FIFO), not a regular file"},
    };
    std::vector<Outcome> outcomes = run_rows<Row>(rows, [](const Row& row) {
        RowDirectory dir;
        set_up_door_files(dir, false);
        std::filesystem::remove(dir.file(row.file));
        mkfifo(dir.file(row.file).c_str(), 0666);
        std::vector<std::string> options = {"--headless", "--log", dir.file("sysop.log")};
        if (row.prompt) return comment_and_end(dir, options, false);
        Outcome got;
        {
            Door door;
            auto start = Clock::now();
            if (!door.start(dir.path, options, false)) got.failure = "the door did not start";
            if (got.failure.empty() && *row.caller_sees && !door.caller_sees(row.caller_sees))
                got.failure = std::string("the caller never saw ") + row.caller_sees;
            got.exit_code = door.wait_exit(10);
            got.seconds_to_exit = seconds_since(start);
            got.caller_seen = door.caller_seen();
        }
        got.sysop_log = read_file(dir.file("sysop.log"));
        return got;
    });
    for (size_t i = 0; i < rows.size(); ++i) {
        const Outcome& got = outcomes[i];
        SCOPED_TRACE(rows[i].file);
        EXPECT_EQ(got.failure, "");
        EXPECT_EQ(got.exit_code, rows[i].exit_code);
        EXPECT_LT(got.seconds_to_exit, 10.0);
        if (*rows[i].caller_sees) {
            EXPECT_NE(got.caller_seen.find(rows[i].caller_sees), std::string::npos) << got.caller_seen;
        }
        EXPECT_NE(got.sysop_log.value_or("").find(rows[i].logged), std::string::npos)
            << got.sysop_log.value_or("");
    }
}

// A lock another program holds on comment.txt from the first line on: the
// door gives up after --lock-timeout, or leaves as soon as the caller hangs
// up or the BBS sends SIGTERM (which it follows with SIGKILL a few seconds
// later); either way the log stays as it was, and the comment is kept in the
// sysop's log.
TEST(FaultTable, LockHeldByAnotherProgram) {
    struct Row {
        const char* name;
        bool hang_up;
        bool sigterm;
        const char* lock_timeout;
        int exit_code;
        double within_seconds;
        const char* told;
    };
    const std::vector<Row> rows = {
        // the wait, two messages, the banner and the farewell
        {"the wait runs out", false, false, "2", 0, 2 + 2 + 2 + 3 + 2 + 2,
         "comment.txt stayed locked by another program"},
        {"the caller hangs up while the door waits", true, false, "2", 157, 2 + 1,
         "could not write comment.txt as the door ended (another program kept it locked)"},
        // a quarter of a second as the README promises, with room for a loaded machine
        {"SIGTERM while the door waits", false, true, "30", 157, 0.5,
         "could not write comment.txt as the door ended (another program kept it locked)"},
    };
    std::vector<Outcome> outcomes = run_rows<Row>(rows, [](const Row& row) {
        RowDirectory dir;
        set_up_door_files(dir, false);
        int holder = -1;
        Outcome got = comment_and_end(
            dir, {"--headless", "--lock-timeout", row.lock_timeout, "--log", dir.file("sysop.log")}, false,
            [&](Door&) {
                holder = open(dir.file("comment.txt").c_str(), O_RDWR | O_CLOEXEC);
                struct flock whole {};
                whole.l_type = F_WRLCK;
                whole.l_whence = SEEK_SET;
                if (holder < 0 || fcntl(holder, F_OFD_SETLK, &whole) != 0) std::abort();
            },
            "Returning to Test BBS.", row.hang_up || row.sigterm, false,
            [&](Door& door) {
                if (!row.sigterm) return;
                std::this_thread::sleep_for(std::chrono::seconds(1));  // well into the wait
                door.signal(SIGTERM);
            });
        if (holder >= 0) close(holder);
        return got;
    });
    for (size_t i = 0; i < rows.size(); ++i) {
        const Outcome& got = outcomes[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(got.failure, "");
        EXPECT_EQ(got.exit_code, rows[i].exit_code);
        EXPECT_LT(got.seconds_to_exit, rows[i].within_seconds);
        EXPECT_EQ(got.comment_log.value_or("(none)"), "") << "nothing appended";
        EXPECT_EQ(got.record.value_or(""), kRecord);
        // The sysop hears of it, whether the wait ran out or the door left,
        // and finds the comment in the log.
        const std::string log = got.sysop_log.value_or("(no log)");
        EXPECT_NE(log.find(rows[i].told), std::string::npos) << log;
        EXPECT_NE(log.find("comment line 1 of 1: first line"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace quillo_test
