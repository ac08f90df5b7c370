// Debug tracing for the machine's devices. Off unless the environment asks:
//   QUILLO_TRACE=uart[,other...]   (or "all") names what to trace
//   QUILLO_TRACE_FILE=PATH         where (default quillo-trace.log)
// Traces never go to standard output or error: those may be the caller's line.
#pragma once

#include <cstdio>
#include <string>

namespace pc {

// The trace file when QUILLO_TRACE names `topic`, else nullptr. The file is
// opened once per process, appended to, line-buffered and close-on-exec.
FILE* trace_stream(const char* topic);

// One device's trace: a line per event, with runs of identical lines (a
// program spinning on a status register) folded into a count.
class TraceLog {
public:
    explicit TraceLog(FILE* out = nullptr) : m_out(out) {}
    ~TraceLog() { end_run(); }
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    bool on() const { return m_out != nullptr; }
    void set_output(FILE* out) {
        end_run();
        m_out = out;
    }
    void line(const std::string& text);

private:
    void end_run();

    FILE* m_out;
    std::string m_last;
    unsigned long m_repeats = 0;
};

}  // namespace pc
