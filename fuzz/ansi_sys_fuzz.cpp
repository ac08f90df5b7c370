// The ANSI console driver with any bytes written to the DOS console (a
// display file, a caller's name, the door's own texts): the sanitizers watch
// every step, and the cursor never leaves the 80x25 screen.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "pc/bios/screen.h"
#include "pc/machine.h"
#include "support/test_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quillo_fuzz::Machine pc;
    pc::Screen& screen = pc.machine.screen();
    for (size_t i = 0; i < size; ++i) {
        pc.machine.ansi_sys().write(data[i]);
        quillo_fuzz::require(screen.cursor_row >= 0 && screen.cursor_row < pc::Screen::kRows &&
                                 screen.cursor_column >= 0 && screen.cursor_column < pc::Screen::kColumns,
                             "the cursor left the screen");
    }
    return 0;
}
