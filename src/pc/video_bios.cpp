#include "pc/video_bios.h"

namespace pc {
void bios_video_interrupt(REGS&) {}
}  // namespace pc
