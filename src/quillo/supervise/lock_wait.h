// What the door keeps doing while DOS waits for a file lock another node
// holds: the DOS idle interrupt's handler (int 28h), and the message when
// DOS gives up.
#pragma once

#include "pc/program/dos.h"

// Hooked on int 28h for the whole call: the status clock runs, the caller's
// time left is checked, a caller who hangs up is noticed and the sysop's hot
// keys act, just as while the door waits for a key. Bytes the caller types
// stay in the receive ring for the next read.
void lock_wait_idle(REGS& regs);

// Tells the sysop on the local screen and in the log that a file stayed
// locked by another program until DOS gave up waiting.
void report_lock_timeout(const char* file_name);
