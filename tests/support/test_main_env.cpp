// Every test runs in UTC, so clock readings turn into the same strings anywhere.
#include <stdlib.h>
#include <time.h>

namespace {
struct UtcForTests {
    UtcForTests() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
} utc_for_tests;
}  // namespace
