// The example set-up as it is shipped: its annotated QUILLO.CNF reads as the
// values it shows, and a local call on a copy of it works.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/config.h"
#include "door/door_state.h"
#include "door/text_reads.h"
#include "support/door_run.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// Built from the source directory given at compile time, so the tests find the example whatever
// directory they are started in.
const std::string kExample = std::string(QUILLO_SOURCE_DIR) + "/examples/local";

// Works on a copy because the call writes to its files and the shipped ones must stay as they are.
// The copy is flat: copy_file throws on a subdirectory, and also on a name that already exists in
// the target.
void copy_example(const ScratchDirectory& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(kExample))
        std::filesystem::copy_file(entry.path(), std::filesystem::path(dir.path()) / entry.path().filename());
}

// Fills the record with a repeating pattern from 0x41 to 0x75, so no byte is zero except the two
// set below. The size must be more than 104 for these to exist.
std::string record_of(size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(0x41 + i % 53));
    bytes[103] = 0;  // ZELDOS.DAT's time credit word: 0
    bytes[104] = 0;
    return bytes;
}

// The notes after the values change nothing the reader takes.
TEST(ExampleSetup, AnnotatedConfigurationReadsAsItsValues) {
    ScratchDirectory dir;
    copy_example(dir);
    TestMachine machine;
    // The state is global, so values left by an earlier test are cleared before the file is read.
    DoorState = DoorStateRecord{};
    crt::FILE* config = read_config("QUILLO.CNF");
    ASSERT_NE(config, nullptr);
    read_int16(config, &DoorState.max_lines);
    read_int16(config, &DoorState.credit_minutes);
    crt::fclose(config);

    // Text and number fields share one table: a text is entered as its strcmp result, with 0 as
    // the value to be shown.
    struct Field {
        const char* line;
        long read;
        long shown;
    } fields[] = {
        {"1: BBS directory is \".\"", std::strcmp(DoorState.bbs_dir, "."), 0},
        {"2: BBS name is \"Example BBS\"", std::strcmp(DoorState.bbs_name, "Example BBS"), 0},
        {"3: PCBoard flag", DoorState.pcboard_mode, 0},
        {"4: IRQ", DoorState.com_irq, 4},
        {"5: base port", DoorState.com_base, 0x3E8},
        {"6: most lines", DoorState.max_lines, 5},
        {"7: minutes of credit", DoorState.credit_minutes, 10},
    };
    for (const Field& field : fields) EXPECT_EQ(field.read, field.shown) << "line " << field.line;
}

TEST(ExampleSetup, LocalCallOnACopyLogsTheCommentAndCredits) {
    ScratchDirectory dir;
    copy_example(dir);
    dir.write_file("ZELDOS.DAT", record_of(141));
    DoorRun run;
    run.args = {"QUILLO.CNF"};
    run.script.wait_for("Greetings John,")
        .wait_for("Enter Your Comment Here (Up to 5 lines)")
        .wait_for(" 1:")
        .type("Tried the example.\r\r")
        .wait_for("You have just earned 10 minutes online credit!");
    DoorResult result = run_door(run);
    ASSERT_EQ(result.failure, "");
    // No steps left means that every awaited text did appear.
    EXPECT_EQ(result.steps_left, 0u) << result.screen_text();
    EXPECT_EQ(result.exit_code, 0) << result.screen_text();
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nJOHN Q PUBLIC\r\nTried the example.\r\n"),
              std::string::npos)
        << dir.read_file("comment.txt");
    std::string zeldos = dir.read_file("ZELDOS.DAT");
    // The credit is written in place, so the record must keep its length.
    ASSERT_EQ(zeldos.size(), 141u);
    // The word was 0, so the 10 minutes from the example configuration appear in its low byte.
    EXPECT_EQ(zeldos[103], 10) << "ZELDOS.DAT holds the credit";
    EXPECT_TRUE(result.screen_contains("Returning to Example BBS.")) << result.screen_text();
}

}  // namespace
}  // namespace quillo_test
