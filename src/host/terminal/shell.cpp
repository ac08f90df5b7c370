#include "host/terminal/shell.h"

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace host {

namespace {

// Handing the terminal's foreground on is refused with SIGTTOU to a process
// outside the foreground group unless that signal is ignored.
void set_foreground(int terminal_fd, pid_t group) {
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &previous);
    tcsetpgrp(terminal_fd, group);
    sigaction(SIGTTOU, &previous, nullptr);
}

const char* shell_program() {
    const char* shell = std::getenv("SHELL");
    return shell && *shell ? shell : "/bin/sh";
}

// In the child: nothing here may allocate.
[[noreturn]] void exec_shell(int in_fd, int out_fd, const char* directory, const char* program,
                             bool own_group) {
    if (own_group) {
        setpgid(0, 0);
        set_foreground(in_fd, getpid());
    }
    // The door's signal handling is not the shell's: every signal as by
    // default (SIGPIPE too, which the door ignores), none blocked.
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        sigaction(signal_number, &by_default, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(out_fd, 2) < 0) _exit(127);
    // The caller's line, the files and the terminal's other descriptors stay the door's.
    close_range(3, ~0U, 0);
    if (directory[0] != '\0' && chdir(directory) != 0) {
        // The shell starts where the door was started instead.
    }
    execl(program, program, "-i", static_cast<char*>(nullptr));
    _exit(127);
}

}  // namespace

ForegroundShell::~ForegroundShell() {
    if (m_pid <= 0) return;
    int raw = 0;
    while (waitpid(m_pid, &raw, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    give_back_terminal();
}

bool ForegroundShell::start(int in_fd, int out_fd, const std::string& directory) {
    const char* program = shell_program();
    const char* where = directory.c_str();
    m_terminal_fd = in_fd;
    const pid_t foreground = tcgetpgrp(in_fd);
    const bool own_group = foreground >= 0 && foreground == getpgrp();

    // While the shell runs, the terminal's interrupt and quit keys are its
    // business, not the door's.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &m_previous_int);
    sigaction(SIGQUIT, &ignore, &m_previous_quit);

    const pid_t pid = fork();
    if (pid < 0) {
        sigaction(SIGINT, &m_previous_int, nullptr);
        sigaction(SIGQUIT, &m_previous_quit, nullptr);
        return false;
    }
    if (pid == 0) exec_shell(in_fd, out_fd, where, program, own_group);
    m_pid = pid;
    if (own_group) {
        // Here too, whichever of the two gets there first.
        setpgid(pid, pid);
        set_foreground(in_fd, pid);
        m_previous_foreground = foreground;
    }
    return true;
}

bool ForegroundShell::ended(int* status) {
    if (m_pid <= 0) {
        *status = -1;
        return true;
    }
    int raw = 0;
    const pid_t done = waitpid(m_pid, &raw, WNOHANG | WUNTRACED);
    if (done == 0 || (done < 0 && errno == EINTR)) return false;
    if (done > 0 && WIFSTOPPED(raw)) {
        // Stopped by its terminal's suspend key: nobody else could wake it.
        kill(m_previous_foreground >= 0 ? -m_pid : m_pid, SIGCONT);
        return false;
    }
    *status = done > 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    m_pid = -1;
    give_back_terminal();
    return true;
}

void ForegroundShell::hang_up() {
    if (m_pid <= 0) return;
    // With a group of its own, the shell's jobs are hung up with it.
    const pid_t target = m_previous_foreground >= 0 ? -m_pid : m_pid;
    if (m_hung_up_ns == 0) {
        m_hung_up_ns = m_clock.now_ns();
        kill(target, SIGHUP);
        kill(target, SIGCONT);  // a stopped job hears it too
    } else if (m_clock.now_ns() - m_hung_up_ns > int64_t{kHangUpGraceMs} * 1'000'000) {
        kill(target, SIGKILL);
    }
}

void ForegroundShell::give_back_terminal() {
    if (m_previous_foreground >= 0) set_foreground(m_terminal_fd, m_previous_foreground);
    m_previous_foreground = -1;
    sigaction(SIGINT, &m_previous_int, nullptr);
    sigaction(SIGQUIT, &m_previous_quit, nullptr);
}

}  // namespace host
