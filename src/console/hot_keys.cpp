// (the hot keys come later: for now only Ctrl-F10 is handed back)
#include "console/hot_keys.h"

KeyCode hot_key(KeyCode code) {
    return code == kKeyCtrlF10 ? kKeyCtrlF10 : 0;
}

void dos_shell() {}
