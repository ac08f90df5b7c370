// A comment that comment.txt could not take (the file cannot be opened, a
// lock another program keeps, a full disk, the door told to end while it
// waited) is not lost: its lines go to the sysop's log as they were typed
// (to standard error when there is no log), and the sysop is told where.
#pragma once

#include <cstdint>

// Room for the lines of one comment, at most `max_lines` (at least one).
void comment_keep_start(int16_t max_lines);
// A line as it is logged, kept until comment.txt has it.
void comment_keep_line(const char* line);
// comment.txt has every line kept: nothing is kept any more.
void comment_keep_done();
// The lines kept could not be logged to comment.txt: they go to the sysop's
// log verbatim, one line each, and the local screen says where. A caller
// still online (`tell_caller` 1) hears that the sysop has the comment.
void comment_keep_for_sysop(int tell_caller);
