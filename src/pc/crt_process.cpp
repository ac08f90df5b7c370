// The heap, the environment and the end of the process.
#include <cstdlib>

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
    return std::getenv(name);
}

void exit(int code) {
    pc::Machine& pc = pc::machine();
    pc.runtime().close_all_streams();
    pc.terminate(code);
}

}  // namespace crt
