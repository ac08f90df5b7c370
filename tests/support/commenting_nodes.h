// Several nodes commenting at once, as a multi-node BBS runs the door: each
// in a folder of its own with its caller's DOOR.SYS and a QUILLO.CNF, all
// appending to the one comment.txt of the current directory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {

// Node N (0 to count - 1) in folder nodeN: caller "CALLER " and the Nth
// letter (no name stands inside another, or a later node would find an
// earlier commenter), `lines` lines allowed, typing line_text(N, 1) to
// line_text(N, lines). Started at once; finish_door each.
inline std::vector<DoorProcess> start_commenting_nodes(
    const ScratchDirectory& dir, int count, int lines,
    const std::function<std::string(int, int)>& line_text) {
    for (int node = 0; node < count; ++node) {
        std::string folder = "node" + std::to_string(node);
        dir.write_file(folder + "/DOOR.SYS",
                       door_sys({{10, std::string("CALLER ") + static_cast<char>('A' + node)}}));
        dir.write_file(folder + "/QUILLO.CNF", quillo_cnf(folder, "Test BBS", "0", std::to_string(lines)));
    }
    std::vector<DoorProcess> doors;
    for (int node = 0; node < count; ++node) {
        DoorRun run;
        run.args = {"node" + std::to_string(node) + "/QUILLO.CNF"};
        run.script.wait_for(" 1:");
        for (int line = 1; line <= lines; ++line) run.script.type(line_text(node, line) + "\r");
        doors.push_back(start_door(run));
    }
    return doors;
}

}  // namespace quillo_test
