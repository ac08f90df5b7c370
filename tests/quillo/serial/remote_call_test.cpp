// A remote caller on COM1: the whole door with a scripted caller on the line.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "support/door_call_test.h"
#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// The constructor puts the caller on COM1 and writes a default DOOR.SYS, so a test can call run()
// straight away. A test that needs other drop file lines calls door_sys_with() again before run().
class RemoteCall : public DoorCallTest {
protected:
    RemoteCall() {
        caller_on_com1 = true;
        door_sys_with({});
    }
    // A caller whose line is locked at 2400 unless the changes say otherwise.
    void door_sys_with(std::map<int, std::string> changes) {
        changes.emplace(5, "2400");
        write_door_sys(changes);
    }
};

TEST_F(RemoteCall, GraphicsCallerGetsColoursAndACommentIsLogged) {
    DoorResult result = run(Script()
                                .wait_for_caller("Enter Your Comment Here (Up to 5 lines)")
                                .wait_for_caller(" 1: ")
                                .caller_sends("Greetings from afar\r")
                                .wait_for_caller(" 2: ")
                                .caller_sends("\r"));
    EXPECT_EQ(result.exit_code, 0) << result.screen_text();
    const std::string& seen = result.caller_received;
    // rfind() with position 0 can match only at the very start, so any byte sent before the clear
    // fails this.
    EXPECT_EQ(seen.rfind("\x1b[2J\x1b[H", 0), 0u) << "the caller's screen is cleared and homed first";
    EXPECT_NE(seen.find("\x1b[0;1;32m\r\n\r\nGreetings John,"), std::string::npos);
    EXPECT_NE(seen.find("Greetings from afar"), std::string::npos) << "typed characters are echoed";
    EXPECT_NE(seen.find("Thank you John!"), std::string::npos);
    EXPECT_NE(seen.find("QUILLO v2.1"), std::string::npos);
    EXPECT_NE(seen.find("Returning to Test BBS.\r\n"), std::string::npos) << seen;
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nJOHN Q PUBLIC\r\nGreetings from afar\r\n"),
              std::string::npos);
    // The sysop saw the same on the local screen.
    EXPECT_TRUE(result.screen_contains("Returning to Test BBS."));
}

TEST_F(RemoteCall, PlainCallerGetsNoEscapeAtAll) {
    door_sys_with({{20, "NG"}});
    DoorResult result = run(Script().wait_for_caller(" 1: ").caller_sends("plain\r\r"));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.caller_received.rfind('\x0c', 0), 0u) << "a form feed clears the caller's screen";
    EXPECT_EQ(result.caller_received.find('\x1b'), std::string::npos);
}

TEST_F(RemoteCall, CallerTypingIsEditedAndLowerCaseKept) {
    // The length 18 is needed because of the NUL: without it the string would stop after "there"
    // and no Enter would be sent. Backspace takes the "o" and DEL the "l", leaving "He"; "llo
    // there" follows, the NUL is dropped and "!" completes "Hello there!".
    DoorResult result = run(Script()
                                .wait_for_caller(" 1: ")
                                .caller_sends(std::string("Helo\b\x7fllo there\0!\r", 18))
                                .wait_for_caller(" 2: ")
                                .caller_sends("\r"));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nHello there!\r\n"), std::string::npos)
        << dir.read_file("comment.txt");
    // Both erase keys are echoed as backspace, space, backspace, which wipes the character on the
    // caller's screen. The NUL is not echoed, so "there!" is unbroken.
    EXPECT_NE(result.caller_received.find("Helo\b \b\b \bllo there!"), std::string::npos)
        << result.caller_received;
}

TEST_F(RemoteCall, HangingUpInTheMiddleOfLineTwoKeepsLineOne) {
    // Waiting for the echo of the half line proves that the door had taken it in before the
    // hang-up. It is missing from the log because Enter never ended it, not because it was lost on
    // the way.
    DoorResult result = run(Script()
                                .wait_for_caller(" 1: ")
                                .caller_sends("the first line\r")
                                .wait_for_caller(" 2: ")
                                .caller_sends("half of the sec")
                                .wait_for_caller("half of the sec")
                                .hang_up());
    EXPECT_EQ(result.exit_code, 157);
    EXPECT_TRUE(result.screen_contains("Lost Carrier!"));
    std::regex block(
        "\r\n\\*{31}\r\n 12/22/26  14:3[0-9]:[0-5][0-9] \r\nJOHN Q PUBLIC\r\nthe first line\r\n");
    // regex_match() must cover the whole file, so a trace of the half line or a second header
    // would fail. The pattern accepts times from 14:30:00 to 14:39:59, since the run itself takes
    // time.
    EXPECT_TRUE(std::regex_match(dir.read_file("comment.txt"), block)) << dir.read_file("comment.txt");
    EXPECT_EQ(result.caller_received.find("Returning to"), std::string::npos);
}

TEST_F(RemoteCall, HangUpAtAQuietPromptIsNoticedAtOnce) {
    DoorResult result = run(Script().wait_for_caller(" 1: ").hang_up());
    EXPECT_EQ(result.exit_code, 157);
    EXPECT_LT(result.elapsed_seconds, 1.0) << "not at the four-minute limit";
    // No line was ended with Enter, so not even the file with its header is created.
    EXPECT_FALSE(dir.exists("comment.txt"));
}

TEST_F(RemoteCall, FiveMinuteWarningReachesTheCallerOnce) {
    door_sys_with({{19, "5"}});
    // The caller passes two prompts, so a warning repeated at each wait would show up twice.
    DoorResult result =
        run(Script().wait_for_caller(" 1: ").caller_sends("x\r").wait_for_caller(" 2: ").caller_sends("\r"));
    EXPECT_EQ(result.exit_code, 0);
    const std::string warning = "\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n";
    size_t first = result.caller_received.find(warning);
    ASSERT_NE(first, std::string::npos);
    // The search resumes one byte after the first match, so it finds a second copy anywhere later.
    EXPECT_EQ(result.caller_received.find(warning, first + 1), std::string::npos);
}

TEST_F(RemoteCall, TimeLimitsSpeakToTheCaller) {
    door_sys_with({{19, "1"}});
    // The script sends nothing after the prompt, so only the door's own time limit can end the
    // run.
    DoorResult expired = run(Script().wait_for_caller(" 1: "));
    EXPECT_EQ(expired.exit_code, 0);
    EXPECT_NE(expired.caller_received.find("\x1b[0;1;31m\r\n\r\nYour Time Has Expired!\r\n\x1b[0;1;33m"),
              std::string::npos);
    EXPECT_NE(expired.caller_received.find("Returning to Test BBS."), std::string::npos);
    EXPECT_GT(expired.elapsed_seconds, 59);

    // With the default minutes back, it is the silence that ends this run, not the time limit.
    door_sys_with({});
    DoorResult idle = run(Script().wait_for_caller(" 1: "));
    EXPECT_EQ(idle.exit_code, 0);
    // The bell goes to the caller after the newline.
    EXPECT_NE(idle.caller_received.find("\r\n\r\nNo Response In 4 Minutes!\r\n\x07"), std::string::npos);
    EXPECT_GT(idle.elapsed_seconds, 240);
    EXPECT_LT(idle.elapsed_seconds, 250);
}

TEST_F(RemoteCall, CallersControlKStopsTheGreetingFile) {
    door_sys_with({{21, "0"}});
    // One long line: a stop key is then always taken by the display itself.
    // At a line end the paging check could see it first, and which of the
    // two gets it would depend on where the byte happens to arrive.
    std::string lines;
    // The pieces add up to about 50 KB, so the key sent after piece 5 arrives long before piece
    // 1999 is due.
    for (int i = 0; i < 2000; ++i) lines += "a long greeting line " + std::to_string(i) + " ";
    dir.write_file("comment", lines + "\r\n");
    DoorResult result = run(Script()
                                .wait_for_caller("a long greeting line 5 ")
                                .caller_sends("\x0b")
                                .wait_for_caller("Press [")
                                .caller_sends(" ")
                                .wait_for_caller(" 1: ")
                                .caller_sends("\r"));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.caller_received.find("a long greeting line 1999"), std::string::npos);
    // The stop and the clean-up each add a newline before the prompt.
    std::regex stopped("a long greeting line [0-9]+ [^\r\n]*\r\n\r\n\x1b\\[1;33;40mPress \\[");
    // The display may stop in the middle of a piece, so the pattern allows any text without a line
    // end after the last whole number.
    EXPECT_TRUE(std::regex_search(result.caller_received, stopped));
}

TEST_F(RemoteCall, ACallerWhoCommentedBeforeSeesOnlyTheThanks) {
    // The caller's name is already in the log, and the empty script shows that the door ends
    // without a key from the caller. The code is 157 here too, although nobody hangs up.
    dir.write_file("comment.txt", "\r\nJOHN Q PUBLIC\r\nearlier\r\n");
    DoorResult result = run(Script());
    EXPECT_EQ(result.exit_code, 157);
    EXPECT_NE(result.caller_received.find("Thank you for your previous comments on this door!"),
              std::string::npos);
    EXPECT_EQ(result.caller_received.find("QUILLO v2.1"), std::string::npos)
        << "the quick banner is local only";
    EXPECT_TRUE(result.screen_contains("QUILLO v2.1"));
}

TEST_F(RemoteCall, PortThatIsNotThereEndsWithCodeOne) {
    // The fixture's caller is on COM1, so nothing answers at COM2. The messages are looked for on
    // the local screen, as there is no line to carry them.
    door_sys_with({{1, "COM2:"}});
    DoorResult result = run(Script());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.screen_contains("Cannot Open Communications Port!"));
    EXPECT_TRUE(result.screen_contains("Returning to Test BBS."));
    // 35 timer ticks of about 54.9 ms make 1.92 seconds.
    EXPECT_GT(result.elapsed_seconds, 35 * 0.0549) << "the farewell's pause, as for any remote call";
}

}  // namespace
}  // namespace quillo_test
