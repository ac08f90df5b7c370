// QUILLO.CNF as it was read: every number line that did not read as written
// (out of its 16 bits, or no number where one belongs) is told on the local
// screen and in the log, with what the field was read as; the reading itself
// stays as it always was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

TEST(ConfigReport, WhatEachNumberLineWasReadAsIsTold) {
    struct Case {
        const char* name;
        std::string config;
        std::vector<std::string> told;  // on the screen and in the log, in this order
        const char* prompt;             // the entry's prompt, which shows the lines read
        const char* credit_logged;      // the log's word on the credit
    };
    const std::string head = ".\r\nTest BBS\r\n";
    const Case cases[] = {
        {"as written",
         head + "0\r\n4\r\n3E8\r\n5\r\n10\r\n",
         {},
         "(Up to 5 lines)",
         "credit: 10 minutes, written to ZELDOS.DAT"},
        {"a credit beyond 16 bits, read negative",
         head + "0\r\n4\r\n3E8\r\n5\r\n40000\r\n",
         {"QUILLO.CNF line 7 (credit): 40000 is out of range, read as -25536"},
         "(Up to 5 lines)",
         "no credit: the configuration's line 7 gives -25536 minutes"},
        {"a credit beyond 16 bits, read small",
         head + "0\r\n4\r\n3E8\r\n5\r\n70000\r\n",
         {"QUILLO.CNF line 7 (credit): 70000 is out of range, read as 4464"},
         "(Up to 5 lines)",
         "credit: 4464 minutes, written to ZELDOS.DAT"},
        {"a word after line 6's number",
         head + "0\r\n4\r\n3E8\r\n3 lines\r\n10\r\n",
         {"QUILLO.CNF line 7 (credit): no number but 'lines' on line 6, so 0 is kept"},
         "(Up to 3 lines)",
         "no credit: the configuration's line 7 gives 0 minutes"},
        {"an empty line 6",
         head + "0\r\n4\r\n3E8\r\n\r\n10\r\n",
         {"QUILLO.CNF line 6 (lines): no number, so 10 on line 7 is read for it",
          "QUILLO.CNF line 7 (credit): the file ends first, so 0 is kept"},
         "(Up to 10 lines)",
         "no credit: the configuration's line 7 gives 0 minutes"},
        {"words where numbers belong",
         head + "yes\r\nfour\r\n12345\r\n5\r\n10\r\n",
         {"QUILLO.CNF line 3 (PCBoard): 'yes' is no number, so 0 is kept",
          "QUILLO.CNF line 4 (IRQ): 'four' is no number, so 0 is kept",
          "QUILLO.CNF line 5 (base): 12345 is out of range, read as 2345"},
         "(Up to 5 lines)",
         "credit: 10 minutes, written to ZELDOS.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        dir.write_file("QUILLO.CNF", c.config);
        dir.write_file("DOOR.SYS", door_sys());
        dir.write_file("ZELDOS.DAT", std::string(141, '\0'));
        DoorRun run;
        run.environment = {{"QUILLOLOG", dir.path() + "/sysop.log"}};
        run.script.wait_for(c.prompt).snapshot().type("A comment.\r\r");
        DoorResult result = run_door(run);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.steps_left, 0u) << result.screen_text();
        ASSERT_EQ(result.snapshots.size(), 1u);
        const std::string log = dir.read_file("sysop.log");
        size_t at = 0;
        for (const std::string& line : c.told) {
            EXPECT_NE(result.snapshots[0].find(line), std::string::npos) << line << " on\n"
                                                                         << result.snapshots[0];
            size_t found = log.find(" node 1: " + line + "\n", at);
            EXPECT_NE(found, std::string::npos) << line << " after " << at << " in\n" << log;
            if (found != std::string::npos) at = found;
        }
        if (c.told.empty()) {
            EXPECT_EQ(log.find("QUILLO.CNF line"), std::string::npos) << log;
        }
        EXPECT_NE(log.find(c.credit_logged), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace quillo_test
