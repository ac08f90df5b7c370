// What a caller's terminal sends for keys beyond ASCII: the sequences of
// arrows, Home, End and function keys, and mouse reports, taken whole and
// dropped, the letters of code page 437 typed into a comment.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/door_call_test.h"
#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

class CallerKeys : public DoorCallTest {
protected:
    CallerKeys() {
        caller_on_com1 = true;
        write_door_sys();
    }
};

TEST_F(CallerKeys, SequencesInACommentLineAreTakenWholeAndLettersOfCodePage437Kept) {
    struct Case {
        const char* what;
        std::vector<std::string> arrivals;  // then Enter, and Enter on line 2
        // What is logged; a line needs two characters to be.
        std::string logged;
    } cases[] = {
        {"an accented letter from a DOS terminal program", {"caf\x82"}, "caf\x82"},
        {"every letter from 80h to FEh", {"\x80\xa5\xe1\xfe"}, "\x80\xa5\xe1\xfe"},
        {"FFh is no letter", {"n\xffo"}, "no"},
        {"arrows", {"a\x1b[Ab\x1b[Bc\x1b[Cd\x1b[De"}, "abcde"},
        {"Home and End, both forms", {"w\x1b[H\x1b[F\x1b[1~\x1b[4~x"}, "wx"},
        {"function keys, ESC O and ESC [ n ~", {"\x1bOP\x1bOQy\x1b[15~\x1b[24~y"}, "yy"},
        {"the Linux console's F1", {"\x1b[[Azz"}, "zz"},
        {"a modified key: Ctrl-Right", {"p\x1b[1;5Cq"}, "pq"},
        {"a sequence split across arrivals", {"k\x1b[", "Bk"}, "kk"},
        {"an X10 mouse report: button, column and row after the M", {"m\x1b[M !!\x1b[M#xyn"}, "mn"},
        {"an X10 report past column 95, its bytes over 127", {"u\x1b[M \xa0\x85v"}, "uv"},
        {"an X10 report split across arrivals", {"s\x1b[M", " 5", "(t"}, "st"},
        {"a mouse report in the SGR form", {"g\x1b[<0;12;5Mh\x1b[<0;12;5mi"}, "ghi"},
        {"ESC then a letter (Alt-b): the Esc means nothing here, the letter stays",
         {"\x1b"
          "bq"},
         "bq"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.path() + "/comment.txt");
        Script script;
        script.wait_for_caller(" 1: ");
        for (const std::string& bytes : c.arrivals) script.caller_sends(bytes);
        script.caller_sends("\r").wait_for_caller(" 2: ").caller_sends("\r");
        DoorResult result = run(script);
        EXPECT_EQ(result.exit_code, 0) << c.what;
        EXPECT_NE(dir.read_file("comment.txt").find("\r\nJOHN Q PUBLIC\r\n" + c.logged + "\r\n"),
                  std::string::npos)
            << c.what << ": " << dir.read_file("comment.txt");
        EXPECT_NE(result.caller_received.find(c.logged + "\r\n"), std::string::npos)
            << c.what << ": the echo is the line as logged";
    }
}

TEST_F(CallerKeys, ALoneEscStillEndsNothingAndGoesNowhereAtThePrompt) {
    // Esc at the any-key prompt is ignored, as before; the next key ends it.
    dir.write_file("comment", "short greeting\r\n");
    DoorResult result = run(Script()
                                .wait_for_caller("Press [")
                                .caller_sends("\x1b")
                                .snapshot()
                                .caller_sends(" ")
                                .wait_for_caller(" 1: ")
                                .caller_sends("\r"));
    EXPECT_EQ(result.exit_code, 0);
    ASSERT_EQ(result.snapshots.size(), 1u);
    EXPECT_NE(result.snapshots[0].find("Press [Any Key] To Continue"), std::string::npos)
        << "the prompt still waits after the Esc";
}

TEST_F(CallerKeys, ACallersSequencesInChatLeaveTheSysopsScreenAsItWas) {
    DoorResult result = run(Script()
                                .wait_for_caller(" 1: ")
                                .key(bios_key::kF10)
                                .wait_for_caller("Hi, This Is Fred")
                                .caller_sends("look \x1b[2J\x1b[1;1H\x1b[41m\x1b[5;10Hhere\x1b[A\x1b[D!")
                                .wait_for_caller("!")
                                .key(bios_key::kF8));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.screen_contains("Greetings John,")) << "not cleared:\n" << result.screen_text();
    EXPECT_TRUE(result.screen_contains("look here!")) << result.screen_text();
    EXPECT_NE(result.caller_received.find("look here!"), std::string::npos)
        << "the caller sees their own typing without the sequences";
    for (const std::string& row : result.attributes)
        for (char attribute : row)
            ASSERT_NE(attribute & 0x70, 0x40) << "nothing drawn in the caller's red background";
}

// A paste the line editor drops most of (past the 69 columns, arrow keys'
// sequences) costs no more time than a short line: the door takes what the
// caller sent as fast as it asks for it and never sleeps while input waits.
TEST_F(CallerKeys, ALongPasteReachesTheNextPromptAsSoonAsAShortLine) {
    struct Case {
        const char* what;
        std::string pasted;  // then Enter
        std::string logged;
    };
    std::string arrows;
    for (int i = 0; i < 200; ++i) arrows += "\x1b[A";
    const Case cases[] = {
        {"60 characters", std::string(60, 'a'), std::string(60, 'a')},
        {"200 characters", std::string(200, 'b'), std::string(69, 'b')},
        {"800 characters", std::string(800, 'c'), std::string(69, 'c')},
        {"1600 characters", std::string(1600, 'd'), std::string(69, 'd')},
        {"200 arrow keys between two letters", "e" + arrows + "f", "ef"},
    };
    // When the first prompt shows, in simulated seconds; then how long from
    // the paste there to the next prompt.
    const double first_prompt = run(Script().wait_for_caller(" 1: ").hang_up()).hang_up_seconds;
    for (const Case& c : cases) {
        std::filesystem::remove(dir.path() + "/comment.txt");
        const DoorResult result = run(
            Script().wait_for_caller(" 1: ").caller_sends(c.pasted + "\r").wait_for_caller(" 2: ").hang_up());
        EXPECT_LT(result.hang_up_seconds - first_prompt, 0.06) << c.what << ": no more than a tick";
        EXPECT_NE(dir.read_file("comment.txt").find("\r\nJOHN Q PUBLIC\r\n" + c.logged + "\r\n"),
                  std::string::npos)
            << c.what << ": " << dir.read_file("comment.txt");
    }
}

// A comment prepared elsewhere and pasted whole, far longer than the door's
// receive ring: every line whose Enter is in the paste is logged, cut to the
// editor's 69 columns, and the prompt after the last comes as soon as the
// door has read them, without a sleep.
TEST_F(CallerKeys, APastedCommentKeepsEveryLineItsEntersEnd) {
    struct Case {
        const char* what;
        int lines;
        size_t length;  // of each line, before its Enter
    };
    const Case cases[] = {
        {"1.5 KB: five lines of 300 characters", 5, 300},
        {"16 KB: 50 lines of 327 characters", 50, 327},
        {"64 KB: 800 lines of 81 characters", 800, 81},
    };
    dir.write_file("QUILLO.CNF", quillo_cnf(".", "Test BBS", "0", "999"));
    const double first_prompt = run(Script().wait_for_caller(" 1: ").hang_up()).hang_up_seconds;
    for (const Case& c : cases) {
        std::filesystem::remove(dir.path() + "/comment.txt");
        std::string pasted;
        std::string logged;
        for (int n = 1; n <= c.lines; ++n) {
            char number[16];
            std::snprintf(number, sizeof number, "%04d ", n);
            std::string line = number;
            while (line.size() < c.length) line.push_back(static_cast<char>('a' + (line.size() + n) % 26));
            pasted += line + "\r";
            logged += line.substr(0, 69) + "\r\n";
        }
        const std::string next_prompt = std::string(" ") + std::to_string(c.lines + 1) + ": ";
        const DoorResult result =
            run(Script().wait_for_caller(" 1: ").caller_sends(pasted).wait_for_caller(next_prompt).hang_up());
        EXPECT_EQ(result.steps_left, 0u) << c.what << ": the prompt after the last line never came";
        EXPECT_LT(result.hang_up_seconds - first_prompt, 0.06) << c.what << ": no more than a tick";
        const std::string comments = dir.read_file("comment.txt");
        EXPECT_NE(comments.find("\r\nJOHN Q PUBLIC\r\n" + logged), std::string::npos)
            << c.what << ": " << comments.substr(0, 2000);
    }
}

}  // namespace
}  // namespace quillo_test
