#include "app/config.h"

#include "door/door_state.h"
#include "door/text_reads.h"
#include "supervise/sysop_log.h"

namespace {
// The message goes to the local screen; nothing else has happened yet.
[[noreturn]] void refuse(const char* before, const char* path, const char* after) {
    crt::printf("\n\n%s%s%s\n", before, path, after);
    sysop_log("start-up failed: %s%s%s", before, path, after);
    crt::exit(1);
}
}  // namespace

crt::FILE* read_config(const char* path) {
    crt::FILE* config = crt::fopen(path, "rt");
    if (!config) refuse("Could Not Read ", path, "");

    // Line 1: the BBS directory. A directory cut to fit would name another
    // place, so one that does not fit is refused, unless the machine names
    // the drop-file folder and line 1 goes unused.
    char text[kLineReadLimit + 1];
    unsigned length = 0;
    if (read_word(config, text, sizeof text, &length) == kReadStored) {
        if (length > kConfigDirLimit && !crt::getenv("QUILLODROP"))
            refuse("The BBS directory in ", path, " is longer than 49 characters");
        copy_field(DoorState.bbs_dir, text);
    }
    skip_line(config);

    // Line 2: the BBS name, without its line end.
    if (read_line(config, text, sizeof text, 0, &length) == kReadStored) {
        if (length > sizeof DoorState.bbs_name - 1)
            refuse("The BBS name in ", path, " is longer than 59 characters");
        copy_field(DoorState.bbs_name, text);
    }

    int16_t pcboard = 0;  // line 3
    read_int16(config, &pcboard);
    if (pcboard != 0) DoorState.pcboard_mode = 1;
    skip_line(config);
    read_int16(config, &DoorState.com_irq);  // line 4
    skip_line(config);
    read_hex16(config, &DoorState.com_base);  // line 5
    skip_line(config);
    return config;
}
