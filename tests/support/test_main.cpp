// The test program's entry. Started with --door-child it is a door run's
// process (see door_run.h); otherwise it runs the tests.
#include <gtest/gtest.h>

#include <cstring>

#include "support/door_run.h"

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "--door-child") == 0)
        return quillo_test::door_child_main(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
