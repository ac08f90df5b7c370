// The sysop's hot keys on the local keyboard, and the DOS shell.
#pragma once

#include "console/input.h"

KeyCode hot_key(KeyCode code);
void dos_shell();
