// A caller who hangs up is noticed within a quarter of a second wherever the
// door waits, and the door ends with the code of that moment, every line
// already ended with Enter kept.
#include <gtest/gtest.h>

#include <string>

#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

constexpr double kNoticedWithinSeconds = 0.25;

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "greeting line " + std::to_string(i) + "\r\n";
    return text;
}

TEST(HangUp, NoticedAtOnceWhereverTheDoorWaits) {
    struct Case {
        const char* where;
        Script before;              // brings the door to the wait; the caller hangs up after it
        std::string greeting_file;  // the "comment" file, if any; paged at 24 lines
        int exit_code;
        bool line_kept;  // "kept line" was logged before the hang-up
    };
    const Script typed = Script().wait_for_caller(" 1: ").caller_sends("kept line\r").wait_for_caller(" 2: ");
    Case cases[] = {
        {"at the comment prompt", Script(typed), "", 157, true},
        {"at the MORE prompt", Script().wait_for_caller("MORE - "), numbered_lines(40), 157, false},
        {"at the press-any-key prompt", Script().wait_for_caller("Press ["), "short\r\n", 157, false},
        {"in a silent chat", Script(typed).key(bios_key::kF10).wait_for_caller("Hi, This Is Fred"), "", 157,
         true},
        {"in the thank-you pause",
         Script(typed).caller_sends("\r").wait_for_caller("I appreciate your input!"), "", 157, true},
        {"in the banner pause",
         Script(typed).caller_sends("\r").wait_for_caller("All Rights Reserved\r\n\r\n"), "", 157, true},
        {"in the farewell pause, the ordinary return already under way",
         Script(typed).caller_sends("\r").wait_for_caller("Returning to Test BBS."), "", 0, true},
    };
    for (Case& c : cases) {
        ScratchDirectory dir;
        dir.write_file("QUILLO.CNF", quillo_cnf());
        dir.write_file("DOOR.SYS", door_sys({{1, "COM1:"}}));
        if (!c.greeting_file.empty()) dir.write_file("comment", c.greeting_file);
        DoorRun run;
        run.caller_on_com1 = true;
        run.script = c.before;
        run.script.hang_up();
        DoorResult result = run_door(run);
        EXPECT_EQ(result.failure, "") << c.where;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.where << "\n" << result.screen_text();
        ASSERT_GE(result.hang_up_seconds, 0) << c.where;
        EXPECT_LT(result.elapsed_seconds - result.hang_up_seconds, kNoticedWithinSeconds) << c.where;
        if (c.line_kept) {
            EXPECT_NE(dir.read_file("comment.txt").find("\r\nkept line\r\n"), std::string::npos) << c.where;
        }
    }
}

}  // namespace
}  // namespace quillo_test
