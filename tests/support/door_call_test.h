// The fixture of tests that run the whole door on a scratch directory: the
// typical QUILLO.CNF written, DOOR.SYS as each test wants it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {

class DoorCallTest : public ::testing::Test {
protected:
    DoorCallTest() { dir.write_file("QUILLO.CNF", quillo_cnf()); }

    // The typical DOOR.SYS with these lines changed; a remote one (COM1:)
    // when the caller is on COM1 and the changes name no port.
    void write_door_sys(std::map<int, std::string> changes = {}) {
        if (caller_on_com1) changes.emplace(1, "COM1:");
        dir.write_file("DOOR.SYS", door_sys(changes));
    }
    // The whole door on dir with these keys and the run's other settings;
    // a scripted caller on COM1 when caller_on_com1.
    DoorResult run(const Script& script, DoorRun door = {}) {
        door.script = script;
        door.caller_on_com1 = door.caller_on_com1 || caller_on_com1;
        return run_door(door);
    }

    bool caller_on_com1 = false;
    ScratchDirectory dir;
};

}  // namespace quillo_test
