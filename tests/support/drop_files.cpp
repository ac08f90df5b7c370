/*
 * Builds the drop files and the configuration file as strings in memory; writing them to disk is
 * left to the caller. Two BBS-specific DOOR.SYS texts are kept whole and only get their line ends
 * converted. The other drop files start as a vector of typical lines, which drop_text() patches by
 * line number, cuts to length and joins. Each call builds its own copy of the lines, so one test's
 * changes cannot reach another's.
 */
#include "support/drop_files.h"

namespace quillo_test {

// The position in the list is the line number that door_sys() changes refer to: {{19, "5"}}
// replaces the "60". An entry added or removed in the middle would shift every number after it.
std::vector<std::string> typical_door_sys() {
    return {"COM0:",
            "38400",
            "8",
            "1",
            "38400",
            "Y",
            "N",
            "Y",
            "Y",
            "JOHN Q PUBLIC",
            "Springfield, IL",
            "217-555-0100",
            "217-555-0199",
            "SECRET",
            "100",
            "42",
            "12/20/26",
            "3600",
            "60",
            "GR",
            "24",
            "N",
            "1,2,3",
            "1",
            "12/31/27",
            "17",
            "Z",
            "5",
            "10",
            "0",
            "1024",
            "01/15/80",
            ".",
            "./gen",
            "Fred Smith",
            "JQP",
            "02:00",
            "Y",
            "N",
            "Y",
            "14",
            "0",
            "12/20/26",
            "14:30",
            "09:15",
            "10",
            "0",
            "100",
            "200",
            "Thank you",
            "3",
            "7"};
}

namespace {
// Text written one line to a source line, with CR LF line ends.
std::string crlf_lines(const char* text) {
    // A raw string literal holds bare LF at each line break, so each one is expanded here. Text
    // that already held CR LF would come out as CR CR LF.
    std::string lines;
    for (const char* c = text; *c != '\0'; ++c)
        lines += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
    return lines;
}
}  // namespace

std::string magicka_door_sys() {
    // The text begins right after the opening parenthesis and closes on a line of its own, so
    // there is no stray empty first line and the last line still gets its CR LF. The empty lines
    // hold places and must stay.
    return crlf_lines(R"(COM1:
38400
8
2
38400
Y
N
N
N
Jo Caller
Leeds
00-0000-0000
00-0000-0000
SECRET
10
3
01-01-1971
14400
240
GR
25
N
1


1

0
0
0
99999
01-01-1971


sysop
jo
none
Y
Y
Y
7
0
01-01-1971
00:00
00:00
99999
0
0
0
None
0
0
)");
}

std::string mystic_door_sys() {
    return crlf_lines(R"(COM1:
115200
8
1
115200
Y
N
N
N
Ann Other
Bristol
555-1234
555-1234
PASSWORD
20
12
12/20/26
3600
60
GR
24
N



7

2
3
100
2000
05/06/80
/mystic/
/mystic/data/
Sysop Name
annie
00:00
Y
Y
Y
15
0
12/20/26
14:30
12:00
50
1
40
300

4
9
)");
}

std::vector<std::string> typical_door32_sys() {
    return {"2", "5", "115200", "Synchronet BBS 3.19", "42", "JANE ROE", "jroe", "60", "45", "1", "3"};
}

namespace {
// The lines with some replaced (1-based), cut to line_count, each ended by line_end.
std::string drop_text(std::vector<std::string> lines, const std::map<int, std::string>& changes,
                      int line_count, const std::string& line_end) {
    for (const auto& [number, text] : changes) {
        if (number > static_cast<int>(lines.size())) lines.resize(static_cast<size_t>(number));
        lines[static_cast<size_t>(number - 1)] = text;
    }
    std::string file;
    // line_count only cuts and never pads, so lines added above show up only if it is raised too.
    // The last line written also gets line_end, and a count of 0 gives an empty file.
    for (int i = 0; i < line_count && i < static_cast<int>(lines.size()); ++i)
        file += lines[static_cast<size_t>(i)] + line_end;
    return file;
}
}  // namespace

std::string door_sys(const std::map<int, std::string>& changes, int line_count, const std::string& line_end) {
    return drop_text(typical_door_sys(), changes, line_count, line_end);
}

std::string door32_sys(const std::map<int, std::string>& changes, int line_count,
                       const std::string& line_end) {
    return drop_text(typical_door32_sys(), changes, line_count, line_end);
}

std::vector<std::string> typical_dorinfo_def() {
    return {"Test BBS", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0", "JOHN", "PUBLIC", "Springfield, IL",
            "1",        "100", "60",    "-1"};
}

std::string dorinfo_def(const std::map<int, std::string>& changes, int line_count,
                        const std::string& line_end) {
    return drop_text(typical_dorinfo_def(), changes, line_count, line_end);
}

std::string wwiv_dorinfo_def(const std::map<int, std::string>& changes) {
    std::map<int, std::string> lines = {{2, "The New Sysop"}, {3, ""}};
    for (const auto& [number, text] : changes) lines[number] = text;
    return dorinfo_def(lines, 12, "\n");
}

std::vector<std::string> typical_chain_txt() {
    return {"7",
            "JQP",
            "JOHN Q PUBLIC",
            "",
            "46",
            "M",
            "0",
            "12/20/26",
            "80",
            "25",
            "100",
            "0",
            "0",
            "1",
            "1",
            "    3600.00",
            "/home/wwiv/gfiles/",
            "/home/wwiv/data/",
            "20261222.log",
            "38400",
            "1",
            "Test BBS",
            "The New Sysop",
            "52200",
            "120",
            "0",
            "0",
            "0",
            "0",
            "8N1",
            "38400",
            "0",
            "N N N",
            "0",
            "0"};
}

std::string chain_txt(const std::map<int, std::string>& changes, int line_count,
                      const std::string& line_end) {
    return drop_text(typical_chain_txt(), changes, line_count, line_end);
}

std::string quillo_cnf(const std::string& bbs_dir, const std::string& bbs_name, const std::string& pcboard,
                       const std::string& max_lines, const std::string& credit) {
    // The fourth and fifth lines are fixed. An empty argument still leaves its empty line, so the
    // later values keep their places.
    return bbs_dir + "\r\n" + bbs_name + "\r\n" + pcboard + "\r\n4\r\n3E8\r\n" + max_lines + "\r\n" + credit +
           "\r\n";
}

}  // namespace quillo_test
