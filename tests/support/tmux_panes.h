// Tmux servers of the test's own: one window (TmuxSession) or one 80x25
// window per name (TmuxPanes); commands run in real terminals, keys typed
// like a sysop's, panes read back.
#pragma once

#include <unistd.h>

#include <string>

#include "support/real_process.h"

namespace quillo_test {

// send-keys arguments that type these bytes exactly, as a terminal sends
// them (reports and paste markers included).
inline std::string bytes_as_keys(const std::string& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string keys = "-H";
    for (unsigned char byte : bytes) {
        keys += ' ';
        keys += kDigits[byte >> 4];
        keys += kDigits[byte & 0x0F];
    }
    return keys;
}

inline std::string without_trailing_blanks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A server with one window (window 0), which runs one command.
class TmuxSession {
public:
    // A server of its own for each: one being killed is never asked to start the next.
    TmuxSession() : m_socket("quillo-test-" + std::to_string(getpid()) + "-" + std::to_string(++s_count)) {}
    ~TmuxSession() { run_command(tmux() + " kill-server 2>/dev/null"); }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;
    static bool available() { return program_installed("tmux"); }

    // The window, 80 columns by `rows`, running command (a shell command in
    // double quotes, so a $ in it is \$) in directory.
    void start(const std::string& directory, const std::string& command, int rows = 25) {
        run_command(tmux() + " -f /dev/null new-session -d -x 80 -y " + std::to_string(rows) + " -c '" +
                    directory + "' \"" + command + "\"");
    }
    void resize(int columns, int rows) {
        run_command(tmux() + " resize-window -t 0 -x " + std::to_string(columns) + " -y " +
                    std::to_string(rows));
    }
    void kill_window() { run_command(tmux() + " kill-window -t 0"); }
    std::string pane() { return run_command(tmux() + " capture-pane -p -t 0 2>/dev/null"); }
    // The pane with what has scrolled off its top, lines the width broke joined.
    std::string history() { return run_command(tmux() + " capture-pane -p -J -S - -t 0 2>/dev/null"); }
    void keys(const std::string& keys) { run_command(tmux() + " send-keys -t 0 " + keys); }
    std::string pane_pid() {
        return without_trailing_blanks(run_command(tmux() + " display-message -p -t 0 '#{pane_pid}'"));
    }
    bool wait_for(const std::string& text, double seconds = 10, bool in_history = false) {
        return wait_until([&] { return (in_history ? history() : pane()).find(text) != std::string::npos; },
                          seconds);
    }

private:
    std::string tmux() const { return "TERM=xterm-256color tmux -L " + m_socket; }
    static inline int s_count = 0;
    std::string m_socket;
};

class TmuxPanes {
public:
    TmuxPanes() : m_socket("quillo-panes-" + std::to_string(getpid())) {}
    ~TmuxPanes() { run_command(tmux() + " kill-server 2>/dev/null"); }
    TmuxPanes(const TmuxPanes&) = delete;
    TmuxPanes& operator=(const TmuxPanes&) = delete;
    static bool available() { return program_installed("tmux"); }

    // A window called name running command in directory; it stays open after,
    // showing "exit=CODE" on a line of its own, the terminal modes put back first
    // (a killed program cannot restore them; the shell's report of a killed
    // command, which names the whole command line, may wrap at any column).
    void start(const std::string& name, const std::string& directory, const std::string& command) {
        std::string shell_command =
            command + "; status=$?; stty sane 2>/dev/null; printf '\\nexit=%s\\n' $status; sleep 60";
        run_command(tmux() + " -f /dev/null " + (m_started ? "new-window -d" : "new-session -d -x 80 -y 25") +
                    " -n " + name + " -c '" + directory + "' " + quoted(shell_command));
        m_started = true;
    }
    std::string pane(const std::string& name) { return run_command(tmux() + " capture-pane -p -t :" + name); }
    void keys(const std::string& name, const std::string& keys) {
        run_command(tmux() + " send-keys -t :" + name + " " + keys);
    }
    // The pid of the command the window's shell runs (the shell's only child).
    std::string command_pid(const std::string& name) {
        std::string shell = without_trailing_blanks(
            run_command(tmux() + " display-message -p -t :" + name + " '#{pane_pid}'"));
        return without_trailing_blanks(run_command("pgrep -P " + shell + " | head -1"));
    }
    bool wait_for(const std::string& name, const std::string& text, double seconds = 10) {
        return wait_until([&] { return pane(name).find(text) != std::string::npos; }, seconds);
    }

private:
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    std::string tmux() const { return "TERM=xterm-256color tmux -L " + m_socket; }
    std::string m_socket;
    bool m_started = false;
};

}  // namespace quillo_test
