// The sysop's log as the host writes it, for failures found before the door
// runs: the door's own line format, appended under the same whole-file lock.
#pragma once

#include <string>

#include "pc/dos/dos_paths.h"

namespace host {

// Appends "YYYY-MM-DD HH:MM:SS node N: text" (node "-" when 0) with the
// host's local time. False when the log cannot be written.
bool append_host_log(const std::string& path, int node, const std::string& text);

// Whether the file can be opened for appending (it is created if need be).
bool can_append(const std::string& path);

// The DOS path through which the door reaches a host file on the drives: the
// mapped drive with the longest root that holds it. Empty when none does.
std::string dos_path_of(const pc::DriveMap& drives, const std::string& host_path);

}  // namespace host
