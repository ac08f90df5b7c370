// The BIOS time of day and the DOS date.
//
// The BIOS counts timer ticks since midnight (1,193,180 / 65,536 a second) and
// raises the midnight flag at 0040:0070 when the count passes midnight. Reading
// the count through int 1Ah clears the flag; DOS advances its date only when
// its own read of the count finds the flag set. A program that reads int 1Ah
// itself must therefore put the flag back, or DOS keeps yesterday's date.
#pragma once

#include <cstdint>

#include "pc/clock.h"

namespace pc {

struct DosDate {
    int year, month, day, weekday;  // weekday 0 = Sunday
};
struct DosTime {
    int hour, minute, second, hundredths;
};

class TimeKeeper {
public:
    static constexpr uint32_t kTicksPerDay = 0x1800B0;
    static constexpr uint16_t kMidnightFlagOffset = 0x70;
    static constexpr uint16_t kTickCountOffset = 0x6C;

    TimeKeeper(Clock& clock, uint8_t* bios_data_area);

    // int 1Ah function 00h: the tick count; *midnight receives the flag, which
    // the read clears.
    uint32_t read_ticks(uint8_t* midnight);
    // The clock time at which the tick count next changes, and the library
    // clock's seconds.
    int64_t next_tick_ns();
    int64_t next_second_ns();

    // DOS functions 2Ah and 2Ch; both read the ticks as DOS does.
    DosDate dos_date();
    DosTime dos_time();

    // The library clock: seconds since 1970 on DOS's date and the BIOS time.
    int64_t library_time();

private:
    struct LocalNow {
        int64_t day;        // days since 1970-01-01, local time
        int64_t ns_of_day;  // nanoseconds since local midnight
    };
    LocalNow local_now();
    void update_tick_count();
    void dos_read_clock();  // DOS's own read of int 1Ah, advancing its date

    Clock& m_clock;
    uint8_t* m_bda;
    int64_t m_tick_day;  // the day the BIOS count belongs to
    int64_t m_dos_day;   // the day DOS believes it is
    // The local day and its (wall-clock) midnight, for the second that starts
    // at m_second_start_ns.
    int64_t m_second_start_ns = INT64_MIN / 2;
    int64_t m_day_start_ns = 0;
    int64_t m_day_number = 0;
};

}  // namespace pc
