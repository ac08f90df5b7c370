// quillo monitor: the sysop's view of a running node from any terminal, and
// the list of the nodes that run.
//   quillo monitor [--console-dir DIR] [NODE]     attach (NODE: the only one running)
//   quillo monitor [--console-dir DIR] --list     the running nodes
#pragma once

namespace monitor {

// argv[0] is "monitor". Returns the process's exit code: 0 after a detach or
// a call that ended, 1 on a failure, 2 on a command line that says too little.
int run_monitor(int argc, char* argv[]);

}  // namespace monitor
