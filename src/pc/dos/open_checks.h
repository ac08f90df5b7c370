// What the DOS kernel checks of a host path before it opens, makes or
// renames a file there, so that nothing planted in a shared folder (a node's
// folder under /tmp, one shared between users) can make a program write
// through it, hang on it or spin on it.
//
// A symbolic link is followed only where the kernel's rule for links in
// sticky folders would follow it: the link's owner is the owner of the folder
// it stands in, or the program's own user. The rule holds in every folder
// that others than its owner may write (sticky or not, whether or not the
// host's kernel protects links): in a folder only its owner may write, only
// that owner (or root) could have made the link. Every link on the way is
// checked, and the names it leads to in turn.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace pc {

struct PathCheck {
    // Why the path is not to be used, as a sentence about it: "/tmp/x/
    // comment.txt is a link that uid 1001 made in /tmp/x, a folder others
    // may write: not followed". Empty when it may be used.
    std::string refusal;
    // The last name is a link the check let through, so an open follows it
    // (an open of a last name that is no link is made not to follow one, so
    // a link put there after the check is refused).
    bool ends_in_link = false;
};

// follow_last: whether the call would follow a link at the last name (an
// exclusive create never does: it fails on any name that is there).
PathCheck check_path(const std::string& host_path, bool follow_last);

// What a file that is no regular file is, for a refusal: "a named pipe
// (FIFO)", "a directory", "a character device"...
const char* file_kind(mode_t mode);

}  // namespace pc
