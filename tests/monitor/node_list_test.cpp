// The node list's BBS names: which folder a name given to --bbs names, the
// shortest name that tells each of several BBSes apart, and the table.
#include "monitor/node_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using monitor::NodeAnswer;
using monitor::NodeEntry;

// A slash at the end of the given name does not matter, but one at the start asks for the whole
// path. Without it the name must match the folder's last components from one slash to the next:
// "enigma-bbs/drop" fits, "bbs/drop" does not. An empty name fits no folder.
TEST(NodeList, ANameIsTheFolderOrItsLastComponents) {
    struct Case {
        const char* given;
        const char* bbs;
        bool names;
    };
    for (const Case& c : {
             Case{"sbbs", "/sbbs", true},
             Case{"/sbbs", "/sbbs", true},
             Case{"/sbbs/", "/sbbs", true},
             Case{"drop", "/opt/enigma-bbs/drop", true},
             Case{"enigma-bbs/drop", "/opt/enigma-bbs/drop", true},
             Case{"opt/enigma-bbs/drop", "/opt/enigma-bbs/drop", true},
             Case{"bbs/drop", "/opt/enigma-bbs/drop", false},          // whole components only
             Case{"/enigma-bbs/drop", "/opt/enigma-bbs/drop", false},  // a full path is the folder itself
             Case{"sbbs", "/srv/sbbs2", false},
             Case{"", "/sbbs", false},
         }) {
        EXPECT_EQ(monitor::names_bbs(c.given, c.bbs), c.names) << c.given << " for " << c.bbs;
    }
}

// A name grows leftwards, one component at a time, until no other folder answers to it. For
// /srv/one/drop and /srv/two/drop, "drop" fits both, so they become "one/drop" and "two/drop".
// Names come back in the order of the folders, and the same folder given twice is no rival to
// itself.
TEST(NodeList, EachBbsGetsTheShortestNameNoOtherAnswersTo) {
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> names;
    };
    for (const Case& c : {
             Case{{"/sbbs", "/opt/enigma-bbs/drop"}, {"sbbs", "drop"}},
             Case{{"/srv/one/drop", "/srv/two/drop"}, {"one/drop", "two/drop"}},
             Case{{"/drop", "/srv/drop"}, {"/drop", "srv/drop"}},  // nothing shorter names /drop alone
             Case{{"/sbbs", "/sbbs"}, {"sbbs", "sbbs"}},           // one BBS's two nodes
         }) {
        EXPECT_EQ(monitor::short_bbs_names(c.folders), c.names) << c.folders.front();
    }
}

TEST(NodeList, TheTableShowsEachNodesBbs) {
    // Two BBSes may each have a node 1, so the entries stay separate rows in the order given.
    std::vector<NodeEntry> nodes(4);
    nodes[0].node = 1;
    nodes[0].answer.kind = NodeAnswer::Kind::kStatus;
    nodes[0].answer.status = {1, 100, 3, 57, "JOHN Q PUBLIC", "comment entry", "/sbbs"};
    nodes[1].node = 1;
    nodes[1].answer.kind = NodeAnswer::Kind::kStatus;
    // With nothing reported as being done, the table says "starting". The BBS column shows the
    // folder in full, not its short name.
    nodes[1].answer.status = {1, 101, 0, 60, "JANE DOE", "", "/opt/enigma-bbs/drop"};
    nodes[2].node = 2;
    nodes[2].answer.kind = NodeAnswer::Kind::kNoDoor;
    nodes[3].node = 3;
    nodes[3].answer.kind = NodeAnswer::Kind::kUntrusted;
    // The reason goes into the row word for word, in place of the caller's columns.
    nodes[3].answer.why = "/tmp/x/node3-00000000.sock is served by uid 1001, neither you (uid 1000) nor root";
    EXPECT_EQ(
        monitor::format_node_table(nodes),
        "NODE  CALLER                     ONLINE    LEFT  DOING          BBS\n"
        "   1  JOHN Q PUBLIC                3 min  57 min  comment entry  /sbbs\n"
        "   1  JANE DOE                     0 min  60 min  starting       /opt/enigma-bbs/drop\n"
        "   2  (no door answers: a socket left behind)\n"
        "   3  (not trusted: /tmp/x/node3-00000000.sock is served by uid 1001, neither you (uid 1000) nor "
        "root)\n");
}

}  // namespace
