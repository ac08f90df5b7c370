// The heap, the environment, the command interpreter and the end of the
// process.
#include <strings.h>

#include <cstdlib>
#include <string>

#include "pc/machine.h"
#include "pc/program/crt.h"

namespace crt {

void* malloc(size_t size) {
    return std::malloc(size);
}

void free(void* block) {
    std::free(block);
}

const char* getenv(const char* name) {
    // A variable set to empty in the machine's environment reads as unset and hides the host's
    // variable of that name.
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

int atexit(void (*function)()) {
    // The runtime holds 32 functions; the 33rd is refused and returns 1.
    return pc::machine().runtime().add_at_exit(function) ? 0 : 1;
}

void exit(int code) {
    pc::Machine& pc = pc::machine();
    pc.dos().process_ending();
    // Exit functions run last registered first, while streams are still open, so what they write
    // is flushed by the closing that follows.
    pc.runtime().run_at_exit();
    pc.runtime().close_all_streams();
    pc.terminate(code);
}

}  // namespace crt
