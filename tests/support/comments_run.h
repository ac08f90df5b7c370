// quillo comments run in the test's own process on the current directory,
// with what it writes on standard output and error caught; and a block of
// comment.txt as the door writes it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "monitor/comments/comments_command.h"

namespace quillo_test {

// A block as the door appends it (text mode: every "\n" a CR LF).
inline std::string door_block(const std::string& date, const std::string& time, const std::string& caller,
                              const std::vector<std::string>& lines) {
    std::string block =
        "\r\n*******************************\r\n " + date + "  " + time + " \r\n" + caller + "\r\n";
    for (const std::string& line : lines) block += line + "\r\n";
    return block;
}

struct CommentsRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Everything written to the file, from its start.
inline std::string caught(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
    return text;
}

// The command with these arguments (those after "comments"), for a terminal
// of this codeset.
inline CommentsRun run_comments_here(const std::vector<std::string>& args,
                                     const monitor::comments::ReadOptions& read = {},
                                     const std::string& codeset = "UTF-8") {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    monitor::comments::CommandSetting setting;
    setting.out_fd = fileno(out);
    setting.err_fd = fileno(err);
    setting.codeset = codeset;
    setting.read = read;
    CommentsRun run;
    run.exit_code = monitor::comments::run_command(args, setting);
    run.out = caught(out);
    run.err = caught(err);
    return run;
}

}  // namespace quillo_test
