#include "pc/bios/time_keeper.h"

#include <time.h>

#include <algorithm>
#include <cstring>

namespace pc {

namespace {
constexpr int64_t kNanosPerDay = 86400 * kNanosPerSecond;

int64_t floor_div(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Ticks since midnight, counted in microseconds so the product fits 64 bits.
int64_t tick_of_day(int64_t ns_of_day) {
    return ns_of_day / 1000 * 1193180 / (65536LL * 1'000'000);
}

void civil_from_days(int64_t z, int* year, int* month, int* day) {
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}
}  // namespace

TimeKeeper::TimeKeeper(Clock& clock, uint8_t* bios_data_area) : m_clock(clock), m_bda(bios_data_area) {
    LocalNow now = local_now();
    m_tick_day = now.day;
    m_dos_day = now.day;
    update_tick_count();
}

TimeKeeper::LocalNow TimeKeeper::local_now() {
    int64_t now = m_clock.now_ns();
    if (now < m_second_start_ns || now >= m_second_start_ns + kNanosPerSecond) {
        // The local date and time of day, worked out once a second. The time
        // of day is the wall clock's, so on a day the clocks change it jumps
        // by the hour, as a PC's clock set by hand does.
        int64_t second = floor_div(now, kNanosPerSecond);
        auto seconds = static_cast<time_t>(second);
        tm local{};
        localtime_r(&seconds, &local);
        m_day_number = days_from_civil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                       static_cast<unsigned>(local.tm_mday));
        int64_t second_of_day =
            std::min<int64_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 86399);
        m_second_start_ns = second * kNanosPerSecond;
        m_day_start_ns = m_second_start_ns - second_of_day * kNanosPerSecond;
    }
    return {m_day_number, now - m_day_start_ns};
}

void TimeKeeper::update_tick_count() {
    LocalNow now = local_now();
    if (now.day > m_tick_day) m_bda[kMidnightFlagOffset] = 1;  // the count rolled over
    m_tick_day = now.day;
    // A clock set by more than a day (or backwards) is a new date, not a midnight.
    if (m_dos_day > now.day || now.day - m_dos_day > 1) m_dos_day = now.day;
    auto ticks = static_cast<uint32_t>(tick_of_day(now.ns_of_day));
    if (ticks >= kTicksPerDay) ticks = kTicksPerDay - 1;
    std::memcpy(m_bda + kTickCountOffset, &ticks, sizeof ticks);
}

uint32_t TimeKeeper::read_ticks(uint8_t* midnight) {
    update_tick_count();
    uint32_t ticks = 0;
    std::memcpy(&ticks, m_bda + kTickCountOffset, sizeof ticks);
    *midnight = m_bda[kMidnightFlagOffset];
    m_bda[kMidnightFlagOffset] = 0;
    return ticks;
}

int64_t TimeKeeper::next_tick_ns() {
    LocalNow now = local_now();
    int64_t tick = tick_of_day(now.ns_of_day);
    // The first microsecond of the next tick, rounded up.
    int64_t next = ((tick + 1) * 65536 * 1'000'000 + 1193179) / 1193180 * 1000;
    if (next > kNanosPerDay) next = kNanosPerDay;
    return m_day_start_ns + next;
}

int64_t TimeKeeper::next_second_ns() {
    // The library clock counts the wall clock's seconds (see library_time).
    return (floor_div(m_clock.now_ns(), kNanosPerSecond) + 1) * kNanosPerSecond;
}

void TimeKeeper::dos_read_clock() {
    uint8_t midnight = 0;
    read_ticks(&midnight);
    if (midnight) ++m_dos_day;
}

DosDate TimeKeeper::dos_date() {
    dos_read_clock();
    DosDate date{};
    civil_from_days(m_dos_day, &date.year, &date.month, &date.day);
    date.weekday = static_cast<int>((m_dos_day % 7 + 11) % 7);  // 1970-01-01 was a Thursday
    return date;
}

DosTime TimeKeeper::dos_time() {
    dos_read_clock();
    int64_t ns = local_now().ns_of_day;
    int64_t centis = ns / (kNanosPerSecond / 100);
    return {static_cast<int>(centis / 360000), static_cast<int>(centis / 6000 % 60),
            static_cast<int>(centis / 100 % 60), static_cast<int>(centis % 100)};
}

int64_t TimeKeeper::library_time() {
    dos_read_clock();
    LocalNow now = local_now();
    int64_t seconds = floor_div(m_day_start_ns + now.ns_of_day, kNanosPerSecond);
    return seconds + (m_dos_day - now.day) * 86400;
}

}  // namespace pc
