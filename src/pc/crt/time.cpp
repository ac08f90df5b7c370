// The library clock and its strings, on the DOS date and the BIOS time.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "pc/machine.h"
#include "pc/program/crt.h"

namespace crt {

namespace {
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The full time a 32-bit library time stands for: the one nearest to now with
// these low 32 bits, so the clock keeps working past January 2038.
int64_t widen(time_t t) {
    int64_t now = pc::machine().time().library_time();
    int64_t candidate = (now & ~int64_t{0xFFFFFFFF}) | static_cast<uint32_t>(t);
    if (candidate - now > 0x80000000LL) candidate -= 0x100000000LL;
    if (now - candidate > 0x80000000LL) candidate += 0x100000000LL;
    return candidate;
}
}  // namespace

time_t time(time_t* out) {
    pc::Machine& pc = pc::machine();
    pc.boundary();
    pc.empty_poll();  // a program reading the clock in a loop is waiting for it
    auto t = static_cast<time_t>(static_cast<uint32_t>(pc.time().library_time()));
    if (out) *out = t;
    return t;
}

char* ctime(const time_t* t) {
    static char text[32];
    ::time_t seconds = static_cast<::time_t>(widen(*t));
    tm local{};
    localtime_r(&seconds, &local);
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d\n", kDayNames[local.tm_wday % 7],
                  kMonthNames[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    return text;
}

char* strtime(char* buffer) {
    pc::Machine& pc = pc::machine();
    pc.boundary();
    pc::DosTime now = pc.time().dos_time();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour % 100, now.minute % 100, now.second % 100);
    std::memcpy(buffer, text, 9);
    return buffer;
}

char* strdate(char* buffer) {
    pc::Machine& pc = pc::machine();
    pc.boundary();
    pc::DosDate today = pc.time().dos_date();
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", today.month % 100, today.day % 100, today.year % 100);
    std::memcpy(buffer, text, 9);
    return buffer;
}

}  // namespace crt
