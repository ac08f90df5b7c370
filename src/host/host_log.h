// The sysop's log as the host writes it, for failures found before the door
// runs: the door's own line format, appended under the same whole-file lock;
// what --log accepts; and the system log, where start-up failures go too.
#pragma once

#include <string>

#include "pc/dos/dos_paths.h"

namespace host {

// Appends "YYYY-MM-DD HH:MM:SS node N: text" (node "-" when 0) with the
// host's local time; a text that starts with "node N: " already keeps that
// one prefix. Never blocks: a log that is no regular file, or whose
// lock another program keeps for more than a moment, is not written. False
// when the line was not written.
bool append_host_log(const std::string& path, int node, const std::string& text);

// What --log accepts: a regular file, made (mode 0666 less the umask) when
// it is not there. Empty when the path is one; otherwise why not, as in
// "is a named pipe (FIFO), not a regular file" or "cannot be made: no such
// file or directory". A FIFO or a device is never opened for the question.
std::string log_target_problem(const std::string& path);

// A start-up failure, to the system log (syslog(3), facility LOG_USER,
// ident "quillo"): a door that a BBS starts has no terminal, and the system
// log is where a sysop looks when a door "does nothing".
void system_log_start_up_failure(const std::string& text);

// The DOS path through which the door reaches a host file on the drives: the
// mapped drive with the longest root that holds it. Empty when none does.
std::string dos_path_of(const pc::DriveMap& drives, const std::string& host_path);

}  // namespace host
