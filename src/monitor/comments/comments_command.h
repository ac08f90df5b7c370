// quillo comments: what callers wrote in comment.txt, block by block, in the
// sysop's character set or as JSON, while nodes go on appending.
//   quillo comments [--since DATE] [--caller NAME] [--json] [--charset CS] [FILE]
#pragma once

#include <string>
#include <vector>

#include "monitor/comments/comment_file.h"

namespace monitor {

// argv[0] is "comments". Returns the process's exit code:
//   0  read to the end, every text in it a whole comment block
//   1  read to the end, with warnings on standard error: text that is not a
//      block (with its line numbers), a line cut, the lock not had
//   2  a bad command line (an unknown option, a bad --since or --charset)
//   3  there is no FILE
//   4  FILE cannot be read, or the output cannot be written
int run_comments(int argc, char* argv[]);

namespace comments {

constexpr int kExitRead = 0;
constexpr int kExitWarnings = 1;
constexpr int kExitUsage = 2;
constexpr int kExitMissing = 3;
constexpr int kExitUnreadable = 4;

// Where the command writes, and how it reads (tests set these).
struct CommandSetting {
    int out_fd = 1;
    int err_fd = 2;
    std::string codeset;  // the locale's when empty
    ReadOptions read;
};

// The same with the arguments after "comments".
int run_command(const std::vector<std::string>& args, const CommandSetting& setting);

}  // namespace comments
}  // namespace monitor
