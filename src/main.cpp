// QUILLO: the door on its machine. The machine options come first on the
// command line; the door sees the rest.
#include "app/comment_flow.h"
#include "pc/host/boot.h"

int main(int argc, char* argv[]) {
    return pc::host::boot(argc, argv, quillo::main);
}
