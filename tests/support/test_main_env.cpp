// Every test runs in UTC, so clock readings turn into the same strings anywhere,
// and with a runtime folder of its own, so the console sockets of the doors it
// starts meet neither the sysop's nor those of tests running alongside.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {
struct UtcForTests {
    UtcForTests() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
} utc_for_tests;

struct RuntimeFolderForTests {
    RuntimeFolderForTests() {
        char pattern[] = "/tmp/quillo-test-run-XXXXXX";
        if (!mkdtemp(pattern)) return;
        path = pattern;
        setenv("XDG_RUNTIME_DIR", pattern, 1);
    }
    ~RuntimeFolderForTests() {
        std::error_code ignored;
        if (!path.empty() && getpid() == owner) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
    pid_t owner = getpid();
} runtime_folder_for_tests;
}  // namespace
