// The heap, the environment, the command interpreter and the end of the
// process.
#include <strings.h>

#include <cstdlib>
#include <string>

#include "pc/crt.h"
#include "pc/machine.h"

namespace crt {

void* malloc(size_t size) {
    return std::malloc(size);
}

void free(void* block) {
    std::free(block);
}

const char* getenv(const char* name) {
    if (const std::string* value = pc::machine().environment(name))
        return value->empty() ? nullptr : value->c_str();
    return std::getenv(name);
}

int system(const char* command) {
    pc::Machine& pc = pc::machine();
    pc.boundary();
    pc.activity();
    if (command == nullptr || strcasecmp(command, "COMMAND") != 0) return -1;
    return pc.host().run_shell(pc.dos().host_current_directory());
}

namespace {
constexpr int kAtExitSlots = 32;
void (*at_exit[kAtExitSlots])();
int at_exit_count;
}  // namespace

int atexit(void (*function)()) {
    if (at_exit_count == kAtExitSlots) return 1;
    at_exit[at_exit_count++] = function;
    return 0;
}

void exit(int code) {
    pc::Machine& pc = pc::machine();
    pc.dos().process_ending();
    // Taken off the table before it runs: an exit from within it goes on
    // with the rest.
    while (at_exit_count > 0) at_exit[--at_exit_count]();
    pc.runtime().close_all_streams();
    pc.terminate(code);
}

}  // namespace crt
