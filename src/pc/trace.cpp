/*
 * Picks the topics to trace and writes their lines with repeats folded. trace_stream reads the
 * topic list on each call, but all listed topics share one file; TraceLog then compares each line
 * with the last one.
 */
#include "pc/trace.h"

#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

bool topic_listed(const char* list, const char* topic) {
    size_t length = std::strlen(topic);
    for (const char* at = list; *at;) {
        const char* end = std::strchr(at, ',');
        // Whole items are compared, so "uar" does not match the item "uart".
        size_t item = end ? static_cast<size_t>(end - at) : std::strlen(at);
        if ((item == length && std::strncmp(at, topic, length) == 0) ||
            (item == 3 && std::strncmp(at, "all", 3) == 0))
            return true;
        if (!end) break;
        at = end + 1;
    }
    return false;
}

}  // namespace

FILE* trace_stream(const char* topic) {
    const char* list = std::getenv("QUILLO_TRACE");
    if (!list || !topic_listed(list, topic)) return nullptr;
    // Opened at the first listed topic; a failed open is remembered as null and not retried.
    static FILE* file = [] {
        const char* path = std::getenv("QUILLO_TRACE_FILE");
        FILE* opened = std::fopen(path && *path ? path : "quillo-trace.log", "ae");
        if (opened) std::setvbuf(opened, nullptr, _IOLBF, 0);
        return opened;
    }();
    return file;
}

void TraceLog::line(const std::string& text) {
    if (!m_out) return;
    if (text == m_last) {
        ++m_repeats;
        return;
    }
    // The count must come out before the new line: five equal lines give the line once, then "4
    // more times".
    end_run();
    std::fprintf(m_out, "%s\n", text.c_str());
    m_last = text;
}

void TraceLog::end_run() {
    // Named, since several devices may share the file.
    if (m_out && m_repeats > 0) std::fprintf(m_out, "  (%s: %lu more times)\n", m_last.c_str(), m_repeats);
    m_repeats = 0;
    m_last.clear();
}

}  // namespace pc
