/*
 * Discards each event: the format is never read, though callers still evaluate their arguments.
 */
#include "supervise/sysop_log.h"

void sysop_log(const char*, ...) {}
