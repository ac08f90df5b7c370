// A machine for in-process tests: simulated clock, no terminal, and an end of
// the process that throws instead of leaving, so a test can look at the state.
#pragma once

#include <cstdint>
#include <string>

#include "pc/clock.h"
#include "pc/machine.h"

namespace quillo_test {

struct ProcessExit {
    int code;
};

// 2026-12-22 14:30:00 UTC; tests run with TZ=UTC.
constexpr int64_t kDefaultStartNs = 1'797'949'800LL * pc::kNanosPerSecond;

class QuietHost : public pc::HostLink {
public:
    explicit QuietHost(pc::SimClock& clock) : m_clock(clock) {}
    void pump() override {}
    // Nothing will ever arrive: time just moves on to the deadline.
    void wait(int64_t deadline_ns) override {
        if (deadline_ns > m_clock.now_ns()) m_clock.set_ns(deadline_ns);
    }
    [[noreturn]] void terminate(int code) override { throw ProcessExit{code}; }

private:
    pc::SimClock& m_clock;
};

// A whole machine whose drive C: is the host's root and whose current
// directory is the process's. It is the current machine while it lives.
struct TestMachine {
    explicit TestMachine(int64_t start_ns = kDefaultStartNs)
        : clock(start_ns), host(clock), machine(clock, host, pc::DriveMap::standard()), current(machine) {}
    pc::SimClock clock;
    QuietHost host;
    pc::Machine machine;
    pc::CurrentMachine current;
};

// Files this process writes cannot grow past `bytes` while this lives, as
// on a disk that is full: a write past it fails (EFBIG, which DOS tells as a
// full disk) instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    long m_saved_soft_limit;
    void (*m_saved_handler)(int);
};

// A fresh empty directory, made the current one for the test's life.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    const std::string& path() const { return m_path; }
    void write_file(const std::string& name, const std::string& bytes) const;
    std::string read_file(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Gives the file the modification (and access) time of these host seconds.
    void set_modified(const std::string& name, int64_t seconds) const;

private:
    std::string m_path;
    std::string m_previous;
};

}  // namespace quillo_test
