// Runs the whole door, as a process of its own, on a test machine: simulated
// clock, scripted sysop keys (and, where wired, a scripted caller), headless
// screen. The child's static state and exit code behave as in a real run; the
// parent gets back the exit code, the final 80x25 screen and what the caller
// received, and looks at the files in the current directory itself.
//
// The script moves on whenever the door polls: keys are typed as the BIOS
// buffer takes them, waits hold until the screen (or the caller) shows a text,
// and while nothing is left to do, simulated time runs on to the end of each
// of the door's sleeps, so four minutes of waiting take a few milliseconds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/key_words.h"
#include "support/test_host.h"

namespace quillo_test {

// The BIOS key word a US keyboard gives for an ASCII byte.
uint16_t key_word_for(uint8_t ascii);

struct ScriptStep {
    enum class Kind {
        kKeys,
        kWaitScreen,
        kWaitCaller,
        kAdvance,
        kCallerBytes,
        kHangUp,
        kSnapshot,
        kLockFile,
        kUnlockFile
    };
    Kind kind;
    std::vector<uint16_t> keys;
    std::string text;
    int64_t ns = 0;
};

class Script {
public:
    Script() = default;
    explicit Script(std::vector<ScriptStep> steps) : m_steps(std::move(steps)) {}
    // Sysop keys, typed as the BIOS buffer takes them.
    Script& type(std::string_view text);
    Script& key(uint16_t key_word);
    // Holds the script until the local screen shows this text (UTF-8 or ASCII).
    Script& wait_for(std::string_view screen_text);
    // Holds the script until the caller has received these bytes.
    Script& wait_for_caller(std::string_view bytes);
    // The next time the door waits, this much time passes at once.
    Script& advance_seconds(double seconds);
    // Bytes from the caller, and the caller hanging up.
    Script& caller_sends(std::string_view bytes);
    Script& hang_up();
    // Keeps the screen as it is when the door next waits (DoorResult::snapshots).
    Script& snapshot();
    // Another program takes an exclusive lock on the whole file (a host
    // path, relative to the current directory), and later lets it go.
    Script& lock_file(std::string_view path);
    Script& unlock_file(std::string_view path);

    const std::vector<ScriptStep>& steps() const { return m_steps; }

private:
    std::vector<ScriptStep> m_steps;
};

struct DoorRun {
    std::vector<std::string> args;  // the door's arguments after the program name
    Script script;
    int64_t start_ns = kDefaultStartNs;
    double time_limit_seconds = 6 * 3600.0;  // simulated; a door still running then has hung
    // Wire COM1 to a scripted caller (DOOR.SYS must then name COM1:).
    bool caller_on_com1 = false;
    // Files the door writes cannot grow past this many bytes (0: no limit),
    // as on a disk that is full.
    long file_size_limit = 0;
    // How long a DOS lock call waits for a range another program holds.
    int lock_wait_seconds = 10;
    // File permissions hold for the door even when the tests run as root
    // (a read-only comment.txt is then read-only, and another user's file
    // in a sticky folder cannot be renamed over).
    bool honour_file_modes = false;
    // Drives besides C: (the host's root), as letter and host directory.
    std::vector<std::pair<char, std::string>> drives;
    // The sysop's shell returns at once; before that it makes each of these
    // DOS paths (drive letter included) in turn the current drive and its
    // directory, as a sysop who changed them in the shell leaves them.
    std::vector<std::string> shell_changes;
    // The machine's own settings in the door's DOS environment, as the
    // machine options make them (QUILLOLOG, QUILLODROP, QUILLONODE, QUILLOCREDIT).
    std::vector<std::pair<std::string, std::string>> environment;
};

struct DoorResult {
    int exit_code = -1;                // as the parent sees it, 0 to 255; -1 when the child did not exit
    std::string failure;               // what went wrong on the test's side, if anything
    std::array<std::string, 25> rows;  // code page 437 bytes
    std::array<std::string, 25> attributes;  // one byte per cell
    int cursor_row = 0;
    int cursor_column = 0;
    std::string caller_received;
    double elapsed_seconds = 0;  // simulated time from start to exit
    size_t steps_left = 0;       // script steps the door never got to
    // The screen's text (UTF-8, rows joined by newlines) at each snapshot step.
    std::vector<std::string> snapshots;
    // The host directory each shell the door started was to run in.
    std::vector<std::string> shell_directories;
    // Simulated time from start to the script's hang-up (-1: none came).
    double hang_up_seconds = -1;

    // The screen as UTF-8 text, rows joined by newlines, trailing blanks cut.
    std::string screen_text() const;
    std::string row_text(int row) const;  // one row as UTF-8, trailing blanks cut
    bool screen_contains(std::string_view text) const;
    // Every screen the door left while it waited (UTF-8, rows joined by
    // newlines, screens ended by form feeds), the final one last.
    std::string screens_seen;
    // Whether a row of any of those screens held the text.
    bool ever_showed(std::string_view text) const;
};

// Runs quillo with the current directory as it is.
DoorResult run_door(const DoorRun& run);

// The same, started in the background, so that several doors can run at once.
struct DoorProcess {
    int pid = -1;
    int result_fd = -1;
};
DoorProcess start_door(const DoorRun& run);
DoorResult finish_door(DoorProcess process);

// The test program started again as a door child ("--door-child" first).
int door_child_main(int argc, char* argv[]);

}  // namespace quillo_test
