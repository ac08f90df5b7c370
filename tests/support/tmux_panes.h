// A tmux server of the test's own with one 80x25 window per name: commands
// run in real terminals, keys typed like a sysop's, panes read back.
#pragma once

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/real_process.h"

namespace quillo_test {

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
        std::string shell =
            trimmed(run_command(tmux() + " display-message -p -t :" + name + " '#{pane_pid}'"));
        return trimmed(run_command("pgrep -P " + shell + " | head -1"));
    }
    bool wait_for(const std::string& name, const std::string& text, double seconds = 10) {
        auto start = std::chrono::steady_clock::now();
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
            if (pane(name).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }
    std::string tmux() const { return "TERM=xterm-256color tmux -L " + m_socket; }
    std::string m_socket;
    bool m_started = false;
};

}  // namespace quillo_test
