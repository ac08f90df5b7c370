// The files a door run is set up with: the configuration file and DOOR.SYS,
// built from a typical set of lines with the changes a test needs.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillo_test {

// The 52 lines of a typical DOOR.SYS for a local call by JOHN Q PUBLIC.
std::vector<std::string> typical_door_sys();

// DOOR.SYS text: the typical lines with some replaced (1-based line numbers),
// cut to `line_count` lines, each ended by `line_end`.
std::string door_sys(const std::map<int, std::string>& changes = {}, int line_count = 52,
                     const std::string& line_end = "\r\n");

// DOOR.SYS as two of today's BBSes write it, with the lines they leave
// empty. Magicka 0.9: 52 CR LF lines, 24, 25, 27, 33 and 34 empty, dates as
// 01-01-1971, its sysop "sysop" on line 35, "none" on 37, 240 minutes left.
// Mystic 1.10: 52 CR LF lines, 23 to 25 and 27 empty.
std::string magicka_door_sys();
std::string mystic_door_sys();

// The eleven lines of a typical DOOR32.SYS: JANE ROE on a telnet socket
// (type 2) with handle 5 at 115200, Synchronet, node 3.
std::vector<std::string> typical_door32_sys();
// DOOR32.SYS text, as door_sys() builds DOOR.SYS.
std::string door32_sys(const std::map<int, std::string>& changes = {}, int line_count = 11,
                       const std::string& line_end = "\r\n");

// The thirteen lines of a typical DORINFO1.DEF, as Magicka writes it: JOHN
// PUBLIC on COM1 at 38400 with ANSI, level 100, 60 minutes left; the sysop
// Sam Sysop.
std::vector<std::string> typical_dorinfo_def();
std::string dorinfo_def(const std::map<int, std::string>& changes = {}, int line_count = 13,
                        const std::string& line_end = "\r\n");
// DORINFO1.DEF as WWIV 5 writes it: twelve LF lines, the sysop's whole name
// ("The New Sysop") on line 2 and line 3 empty.
std::string wwiv_dorinfo_def(const std::map<int, std::string>& changes = {});

// CHAIN.TXT as WWIV 5 writes it (LF lines): JOHN Q PUBLIC (alias JQP), user
// 7, on COM1 at 38400 with ANSI, 25 rows, level 100, 3600 seconds left, the
// sysop "The New Sysop", last on 12/20/26.
std::vector<std::string> typical_chain_txt();
std::string chain_txt(const std::map<int, std::string>& changes = {}, int line_count = 35,
                      const std::string& line_end = "\n");

// QUILLO.CNF text: BBS directory, name, PCBoard flag, IRQ, base, lines, credit.
std::string quillo_cnf(const std::string& bbs_dir = ".", const std::string& bbs_name = "Test BBS",
                       const std::string& pcboard = "0", const std::string& max_lines = "5",
                       const std::string& credit = "10");

}  // namespace quillo_test
