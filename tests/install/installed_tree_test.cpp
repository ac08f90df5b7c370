// The install and the Debian package: `cmake --install` of the build tree into
// a fresh prefix, and the .deb that CPack makes of it, looked at with dpkg-deb
// and lintian, unpacked by dpkg into a root of its own, and installed with apt
// where the machine may be changed (as root in CI).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/real_process.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

namespace fs = std::filesystem;

// The status stays -1 when the pipe cannot be opened, and is -1 too when the shell does not exit
// by itself, so a check for 0 fails in both cases.
struct ShellResult {
    int status = -1;
    std::string output;  // standard output and error together
};

// The braces group the command so that 2>&1 covers all of it: in "cd x && y" the errors of both
// halves are caught. A redirection inside the command still acts first, so one that ends in ">
// /dev/null" hands back its errors alone. The command must not end in a semicolon or an ampersand,
// as the "; }" put after it would then be a syntax error.
ShellResult shell(const std::string& command) {
    ShellResult result;
    if (std::FILE* pipe = popen(("{ " + command + "; } 2>&1").c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
        // The pipe has to be read to its end first: a command that still has output to write when
        // the reading end closes would die of SIGPIPE, and its status would be that of the broken
        // pipe.
        int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

// Inside single quotes the shell takes blanks, dollar signs and asterisks as they are. The text
// must hold no single quote itself, since that would end the quoting.
std::string in_quotes(const std::string& text) {
    return "'" + text + "'";
}

// A file that cannot be opened reads as an empty string, with no error, so a test that needs the
// file to be there has to check the content. Binary mode and rdbuf() keep each byte, zero bytes
// included.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// What the door says it is, as "QUILLO 2.1".
std::string version_of(const std::string& binary) {
    // The line end is taken off so that the text can be compared, and cut after "QUILLO " to get
    // the bare version.
    std::string text = run_command(in_quotes(binary) + " --version");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// A setting of the build, as CMakeCache.txt holds it ("NAME:TYPE=value").
std::string build_setting(const std::string& name) {
    std::istringstream cache(read_bytes(std::string(QUILLO_BUILD_DIR) + "/CMakeCache.txt"));
    // The colon after the name keeps a setting from matching a longer one that starts the same
    // way. The value is what follows the first equals sign: "CMAKE_BUILD_TYPE:STRING=Release"
    // gives "Release", and a value with an equals sign of its own stays whole.
    for (std::string line; std::getline(cache, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(line.find('=') + 1);
    // A setting that is not in the cache looks the same as one set to nothing.
    return "";
}

// Every long option a text names, --com1 to --com4 taken as --comN.
std::set<std::string> long_options(const std::string& text) {
    std::set<std::string> names;
    // The last character may not be a hyphen, so one that ends a phrase is left out of the name.
    // The capital N is allowed there, and only there, for the spelling --comN. A name needs at
    // least two characters.
    static const std::regex option("--([a-z][a-z0-9-]*[a-zN0-9])");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator();
         ++it) {
        std::string name = (*it)[1];
        // Help text and man page may each write either form; folded to one name, --com1 and --comN
        // compare equal. A --com5 would stay as it is and be reported as an option of its own.
        if (std::regex_match(name, std::regex("com[1-4N]"))) name = "comN";
        names.insert(name);
    }
    return names;
}

const char* const kRecipes[] = {"README.md",  "synchronet.md", "enigma.md",   "mystic.md",
                                "wwiv.md",    "magicka.md",    "talisman.md", "vision3.md",
                                "telnetd.md", "systemd.md",    "socat.md",    "ssh.md"};

// Every file the install puts in the prefix; nothing else may be there.
std::set<std::string> expected_files() {
    std::set<std::string> files = {"bin/quillo",
                                   "bin/quillo-door",
                                   "etc/logrotate.d/quillo",
                                   "share/man/man1/quillo.1.gz",
                                   "share/man/man1/quillo-door.1.gz",
                                   "share/doc/quillo/README.md",
                                   "share/doc/quillo/copyright",
                                   "share/doc/quillo/changelog.gz",
                                   "share/doc/quillo/examples/door.conf",
                                   "share/doc/quillo/examples/local/QUILLO.CNF",
                                   "share/doc/quillo/examples/local/DOOR.SYS",
                                   "share/doc/quillo/examples/guest/guest-call.sh",
                                   "share/doc/quillo/examples/guest/ssh-call.sh",
                                   "share/doc/quillo/examples/guest/guest-door.sys"};
    for (const char* recipe : kRecipes) files.insert(std::string("share/doc/quillo/bbs/") + recipe);
    return files;
}

// Only files are listed, so an empty directory does not show. The set makes the order of the walk
// irrelevant, and a top folder that does not exist throws, which fails the test.
std::set<std::string> files_under(const fs::path& top) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(top))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), top).string());
    return files;
}

// GoogleTest builds a new fixture object for each test, so every test here runs its own cmake
// --install into its own scratch directory and sees nothing a former test did.
class InstalledTree : public ::testing::Test {
protected:
    InstalledTree() {
        // The scratch directory is a member and so exists before this body runs. The check is an
        // EXPECT because the ASSERT macros return from the function, which a constructor does not
        // allow; after a failed install the test body still runs.
        ShellResult install = shell(in_quotes(QUILLO_CMAKE) + " --install " + in_quotes(QUILLO_BUILD_DIR) +
                                    " --prefix " + in_quotes(prefix()));
        EXPECT_EQ(install.status, 0) << install.output;
    }
    // Nothing here creates this folder below the scratch directory; the install has to make it.
    std::string prefix() const { return dir.path() + "/prefix"; }
    ScratchDirectory dir;
};

TEST_F(InstalledTree, HoldsTheDoorItsManPageTheExamplesAndTheRecipesOnly) {
    EXPECT_EQ(files_under(prefix()), expected_files()) << "no test, benchmark or build file is installed";
    for (const char* program :
         {"bin/quillo", "bin/quillo-door", "share/doc/quillo/examples/guest/guest-call.sh",
          "share/doc/quillo/examples/guest/ssh-call.sh"}) {
        struct stat info {};
        ASSERT_EQ(stat((prefix() + "/" + program).c_str(), &info), 0) << program;
        EXPECT_TRUE(info.st_mode & S_IXOTH) << program << " is executable by everyone";
    }
    EXPECT_EQ(version_of(prefix() + "/bin/quillo"), version_of(QUILLO_BINARY));
    for (const char* file : {"examples/local/QUILLO.CNF", "examples/door.conf", "bbs/synchronet.md"})
        EXPECT_EQ(read_bytes(prefix() + "/share/doc/quillo/" + file),
                  read_bytes(std::string(QUILLO_SOURCE_DIR) + "/" +
                             (std::string(file).rfind("bbs/", 0) == 0 ? "docs/" : "") + file))
            << file;
}

TEST_F(InstalledTree, ManPageIsCompressedTheDebianWay) {
    std::string page = read_bytes(prefix() + "/share/man/man1/quillo.1.gz");
    // Ten bytes are the fixed part of a gzip header. With fewer, the bytes looked at below might
    // not exist.
    ASSERT_GE(page.size(), 10u);
    EXPECT_EQ(page.substr(0, 2), "\x1f\x8b") << "gzip";
    // Byte 3 of the header holds the flags, and bit 0x08 says that the original file name follows.
    EXPECT_EQ(page[3] & 0x08, 0) << "no file name in the header (gzip -n)";
    // Bytes 4 to 7 are the modification time. A stored time would make two builds of the same page
    // differ. The expected string is built from a count because a literal of zero bytes would
    // convert to an empty string.
    EXPECT_EQ(page.substr(4, 4), std::string(4, '\0')) << "no time stamp in the header (gzip -n)";
    ShellResult unpacked = shell("gzip -dc " + in_quotes(prefix() + "/share/man/man1/quillo.1.gz"));
    EXPECT_EQ(unpacked.output, read_bytes(std::string(QUILLO_SOURCE_DIR) + "/docs/quillo.1"));
}

// The installed README and recipes link only to files that are installed
// beside them (the README's links to the source tree are plain names there).
TEST_F(InstalledTree, DocumentsLinkOnlyToInstalledFiles) {
    const fs::path doc = prefix() + "/share/doc/quillo";
    // The group takes what stands between "](" and the next closing bracket:
    // "[Synchronet](bbs/synchronet.md)" gives "bbs/synchronet.md".
    static const std::regex link("\\]\\(([^)]*)\\)");
    int links = 0;
    for (const fs::path& page :
         {doc / "README.md", doc / "bbs" / "README.md", doc / "bbs" / "synchronet.md"}) {
        std::string text = read_bytes(page);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator();
             ++it) {
            std::string target = (*it)[1];
            // A colon marks a target with a scheme, such as a web address, and a leading # a place
            // on the same page. Neither names an installed file.
            if (target.find(':') != std::string::npos || target.rfind('#', 0) == 0)
                continue;  // the web, the page
            // Counted after the skip above, so that only links to files add to the total.
            ++links;
            // The target is resolved from the folder of the page that names it, as a reader's
            // browser would do. It is taken whole, so a file name followed by "#section" counts as
            // not installed.
            EXPECT_TRUE(fs::is_regular_file(page.parent_path() / target))
                << page.filename() << " links to " << target << ", which is not installed";
        }
    }
    // Without a minimum the test would also pass if the pages were missing or the pattern matched
    // nothing.
    EXPECT_GE(links, 3) << "the README links to the recipes and the example";
    EXPECT_EQ(read_bytes(doc / "README.md").find("](docs/"), std::string::npos);
}

// The copyright file is Debian's machine-readable format, the MIT licence
// (Expat, as that format names it) in full; the changelog is Debian's format,
// its newest entry this version, signed by the package's maintainer.
TEST_F(InstalledTree, CopyrightAndChangelogAreDebians) {
    const std::string doc = prefix() + "/share/doc/quillo/";
    std::string copyright = read_bytes(doc + "copyright");
    // Found at position 0 means that the file starts with this line, which the format requires of
    // its first paragraph.
    EXPECT_EQ(
        copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
        0u);
    // The newline in front ties "Files: *" to the start of a line, and the three fields have to
    // follow one another directly.
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 The QUILLO developers\nLicense: Expat\n"),
              std::string::npos);
    std::string licence = read_bytes(std::string(QUILLO_SOURCE_DIR) + "/LICENSE");
    EXPECT_NE(licence.find("Copyright (c) 2026 The QUILLO developers"), std::string::npos);
    // The licence's text, paragraph by paragraph, in the copyright file.
    size_t permission = licence.find("Permission is hereby granted");
    // substr() below would throw if the phrase were missing and its position npos.
    ASSERT_NE(permission, std::string::npos);
    std::istringstream paragraphs(licence.substr(permission));
    std::string in_copyright;
    // Each line gets a blank in front, and an empty line becomes a blank and a full stop, since a
    // truly empty line would end the paragraph in a Debian control file. So "a", an empty line and
    // "b" become " a", " ." and " b".
    for (std::string line; std::getline(paragraphs, line);)
        in_copyright += line.empty() ? " .\n" : " " + line + "\n";
    // The text is looked for as one run, so a licence that is wrapped differently or lacks a line
    // does not match.
    EXPECT_NE(copyright.find(in_copyright), std::string::npos) << "the LICENSE text, as DEP-5 indents it";

    ShellResult changelog = shell("gzip -dc " + in_quotes(doc + "changelog.gz"));
    ASSERT_EQ(changelog.status, 0) << changelog.output;
    // "QUILLO 2.1" without its first seven characters leaves "2.1".
    std::string version = version_of(QUILLO_BINARY).substr(std::string("QUILLO ").size());
    // Position 0 makes this the top entry, which in a Debian changelog is the newest.
    EXPECT_EQ(changelog.output.rfind("quillo (" + version + ") unstable; urgency=medium\n", 0), 0u)
        << changelog.output;
    // The line that signs an entry starts with a blank and two hyphens and has two blanks between
    // the maintainer and the date; the search includes both.
    EXPECT_NE(changelog.output.find("\n -- " + build_setting("QUILLO_PACKAGE_MAINTAINER") + "  "),
              std::string::npos)
        << changelog.output;
}

TEST_F(InstalledTree, ManPageReadsWithManAndCoversEveryOption) {
    if (!program_installed("man")) GTEST_SKIP() << "man (man-db) is not installed";
    const std::string page = in_quotes(prefix() + "/share/man/man1/quillo.1.gz");
    for (const char* name : {"quillo.1.gz", "quillo-door.1.gz"}) {
        // The page itself goes to /dev/null, so the output caught by shell() is only what man and
        // groff write to standard error. An empty output therefore means no warnings.
        ShellResult warnings = shell("LC_ALL=C MANWIDTH=100 man --warnings -l " +
                                     in_quotes(prefix() + "/share/man/man1/" + name) + " > /dev/null");
        EXPECT_EQ(warnings.status, 0) << name;
        EXPECT_EQ(warnings.output, "") << "groff has nothing to say about " << name;
    }
    // Wide lines, so that no option name is hyphenated at a line end.
    ShellResult shown = shell("LC_ALL=C MANWIDTH=250 man -l " + page);
    ASSERT_EQ(shown.status, 0) << shown.output;
    const std::string& text = shown.output;

    // With a newline on both sides a heading has to stand alone at the left margin; the same word
    // within a sentence does not count.
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "WIRINGS", "CONFIGURATION FILE",
                                "DROP FILES", "EXIT STATUS", "FILES", "ENVIRONMENT"})
        EXPECT_NE(text.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
    EXPECT_NE(text.find(version_of(QUILLO_BINARY)), std::string::npos) << "the page is of this version";

    std::string help = run_command(in_quotes(QUILLO_BINARY) + " --help");
    std::set<std::string> in_help = long_options(help);
    // An empty set would let the loop below pass without checking anything.
    ASSERT_FALSE(in_help.empty()) << help;
    // Options are looked up by their folded name, so for --com1 to --com4 the page has to contain
    // the spelling --comN.
    for (const std::string& option : in_help)
        EXPECT_NE(text.find("--" + option), std::string::npos)
            << "--" << option << " is not in the man page (docs/quillo.1)";
    // And the page documents no option the door does not have.
    size_t options = text.find("\nOPTIONS\n");
    size_t wirings = text.find("\nWIRINGS\n");
    // A missing OPTIONS heading fails here too, as npos is the largest size_t. The order also
    // keeps the length passed to substr() below from wrapping around.
    ASSERT_LT(options, wirings);
    for (const std::string& option : long_options(text.substr(options, wirings - options)))
        EXPECT_TRUE(in_help.count(option))
            << "the man page names --" << option << ", which quillo --help does not";
}

// One .deb for the suite, made by CPack from the build tree in a folder of its own.
class DebianPackage : public ::testing::Test {
protected:
    // Building the package is slow, so it is done once, before the first test. A problem is not
    // reported here but left in "missing", and SetUp() acts on it for each test.
    static void SetUpTestSuite() {
        for (const char* program : {"dpkg-deb", "dpkg", "dpkg-shlibdeps", "file"})
            if (!program_installed(program)) {
                missing = std::string(program) + " is not installed (dpkg-dev, file)";
                return;
            }
        // On the heap because the folder has to last from here to TearDownTestSuite(), across the
        // fixture objects of all the tests.
        output = new ScratchDirectory;
        // Both the working directory and -B point at the scratch folder, so CPack's work files and
        // the package land there and not in the build tree.
        ShellResult made =
            shell("cd " + in_quotes(output->path()) + " && " + in_quotes(QUILLO_CPACK) + " -G DEB --config " +
                  in_quotes(std::string(QUILLO_BUILD_DIR) + "/CPackConfig.cmake") + " -B " +
                  in_quotes(output->path()));
        // The package is found by its extension, so the test need not know how CPack composes the
        // file name. Whether CPack succeeded is judged by the .deb being there; its output is kept
        // for the message.
        for (const auto& entry : fs::directory_iterator(output->path()))
            if (entry.path().extension() == ".deb") deb = entry.path().string();
        if (deb.empty()) missing = "cpack made no .deb:\n" + made.output;
    }
    static void TearDownTestSuite() {
        // After an early return from the set-up the pointer is still null, and deleting null does
        // nothing.
        delete output;
        output = nullptr;
    }
    void SetUp() override {
        // A missing tool skips the tests, while a package that could not be built fails them.
        // Either macro, used in SetUp(), keeps the test body from running.
        if (missing.rfind("cpack", 0) == 0) FAIL() << missing;
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
    // For a single field dpkg-deb prints the bare value, without the field name. A field the
    // package lacks gives an empty string.
    static std::string field(const std::string& name) {
        std::string value = run_command("dpkg-deb -f " + in_quotes(deb) + " " + name);
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    // A dpkg root whose package database is a copy of this machine's, with
    // the packages named left out.
    static std::string dpkg_root(const ScratchDirectory& dir, const std::vector<std::string>& left_out) {
        // The root lies inside the caller's scratch directory, which must outlive its use. Only
        // the database is copied, not the packages' files: dpkg decides about dependencies from
        // the status file alone.
        std::string root = dir.path() + "/root";
        fs::create_directories(root + "/var/lib/dpkg/info");
        fs::create_directories(root + "/var/lib/dpkg/updates");
        std::string status = read_bytes("/var/lib/dpkg/status");
        std::ofstream copy(root + "/var/lib/dpkg/status", std::ios::binary);
        std::istringstream stanzas(status);
        std::string stanza, line;
        // Writes the stanza collected so far unless it is one to leave out, then starts afresh.
        // The newline after the name makes the match exact: "libncursesw6" does not remove
        // "libncursesw6-dev". The blank line that getline() took away is put back as the
        // separator.
        auto keep = [&] {
            bool out = false;
            for (const std::string& package : left_out)
                if (stanza.rfind("Package: " + package + "\n", 0) == 0) out = true;
            if (!out && !stanza.empty()) copy << stanza << "\n";
            stanza.clear();
        };
        while (std::getline(stanzas, line)) {
            if (line.empty())
                keep();
            else
                stanza += line + "\n";
        }
        // The last stanza may end with the file and not with a blank line. If it was already
        // written, the stanza is empty and nothing happens.
        keep();
        std::ofstream available(root + "/var/lib/dpkg/available");  // dpkg wants it, empty
        return root;
    }
    static ShellResult dpkg_install(const std::string& root) {
        // dpkg warns about every package of the copied database that has no
        // file list in this root; only its verdict on quillo matters.
        ShellResult result = shell("dpkg --root=" + in_quotes(root) + " -i " + in_quotes(deb));
        std::string kept;
        std::istringstream lines(result.output);
        // Only the text is filtered; the status stays what dpkg returned.
        for (std::string line; std::getline(lines, line);)
            if (line.find("files list file for package") == std::string::npos) kept += line + "\n";
        result.output = kept;
        return result;
    }
    // Owns the folder the package lies in, so the path in "deb" is good only until the suite is
    // torn down.
    static ScratchDirectory* output;
    static std::string deb;
    // Why the tests cannot run, or empty if they can. Its first word decides what SetUp() does: a
    // text that starts with "cpack" is a failure, any other a skip, so the wording set in
    // SetUpTestSuite() matters.
    static std::string missing;
};
ScratchDirectory* DebianPackage::output = nullptr;
std::string DebianPackage::deb;
std::string DebianPackage::missing;

TEST_F(DebianPackage, ControlFieldsNameTheDoorAndTheLibrariesItRunsOn) {
    EXPECT_EQ(field("Package"), "quillo");
    EXPECT_EQ("QUILLO " + field("Version"), version_of(QUILLO_BINARY));
    std::string architecture = run_command("dpkg --print-architecture");
    // dpkg's answer still has its line end, so one is added to the field.
    EXPECT_EQ(field("Architecture") + "\n", architecture);
    EXPECT_EQ(field("Maintainer"), build_setting("QUILLO_PACKAGE_MAINTAINER")) << "the build's setting";
    EXPECT_FALSE(field("Description").empty());
    // "libc6 (>= 2.34), libncursesw6 (>= 6), ...": the package names.
    std::set<std::string> depends;
    std::istringstream entries(field("Depends"));
    // Entries are split at the commas. Reading one word skips the blank after a comma and stops
    // before the version, so " libncursesw6 (>= 6)" gives "libncursesw6"; of alternatives "a | b"
    // only the first is taken.
    for (std::string entry; std::getline(entries, entry, ',');) {
        std::istringstream words(entry);
        std::string package;
        words >> package;
        depends.insert(package);
    }
    // These must be among the dependencies; others may be there as well.
    for (const char* library : {"libc6", "libncursesw6", "libtinfo6", "libtelnet2", "libstdc++6"})
        EXPECT_TRUE(depends.count(library)) << library << " in " << field("Depends");
}

// The installed tree, under /usr but for the rotation file, which logrotate
// reads from /etc.
TEST_F(DebianPackage, ContentsAreTheInstalledTreeUnderUsr) {
    std::set<std::string> listed;
    std::istringstream lines(run_command("dpkg-deb -c " + in_quotes(deb)));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == 'd') continue;  // directories
        size_t path = line.find(" ./");
        ASSERT_NE(path, std::string::npos) << line;
        listed.insert(line.substr(path + 3));
    }
    std::set<std::string> expected;
    for (const std::string& file : expected_files())
        expected.insert(file.rfind("etc/", 0) == 0 ? file : "usr/" + file);
    EXPECT_EQ(listed, expected);
    EXPECT_NE(
        run_command("dpkg-deb -c " + in_quotes(deb) + " | grep ' ./usr/bin/quillo$'").find("-rwxr-xr-x"),
        std::string::npos)
        << "the door is executable";
}

TEST_F(DebianPackage, InstallsWithDpkgOnlyWhereItsLibrariesAre) {
    {
        ScratchDirectory dir;
        std::string root = dpkg_root(dir, {});
        ShellResult installed = dpkg_install(root);
        EXPECT_EQ(installed.status, 0) << installed.output;
        // dpkg unpacks first and sets a package up only once its dependencies are met, so this
        // line shows that the configuring was reached.
        EXPECT_NE(installed.output.find("Setting up quillo"), std::string::npos) << installed.output;
        // The program is started from outside the root and so loads this machine's own libraries;
        // the root holds none.
        EXPECT_EQ(version_of(root + "/usr/bin/quillo"), version_of(QUILLO_BINARY));
        EXPECT_TRUE(fs::exists(root + "/usr/share/man/man1/quillo.1.gz"));
    }
    // Each round has a new root whose database lacks just one library, so the refusal can only be
    // about that one.
    for (const char* library : {"libtelnet2", "libncursesw6"}) {
        ScratchDirectory dir;
        ShellResult refused = dpkg_install(dpkg_root(dir, {library}));
        EXPECT_NE(refused.status, 0) << library;
        EXPECT_NE(refused.output.find(std::string("depends on ") + library), std::string::npos)
            << refused.output;
    }
}

// The package rotates the sysop's log: its rotation file is a conffile (an
// upgrade keeps the sysop's changes), logrotate reads it without a word, and
// rotating by it loses no line: the log is moved aside, the next door makes a
// new one, and the one before is compressed at the next rotation.
TEST_F(DebianPackage, RotatesTheSysopsLog) {
    if (!program_installed("logrotate")) GTEST_SKIP() << "logrotate is not installed";
    EXPECT_EQ(run_command("dpkg-deb -f " + in_quotes(deb) + " Suggests").find("logrotate"), 0u);
    EXPECT_EQ(run_command("dpkg-deb -I " + in_quotes(deb) + " conffiles"), "/etc/logrotate.d/quillo\n");
    ScratchDirectory dir;
    ShellResult unpacked = shell("dpkg-deb -x " + in_quotes(deb) + " " + in_quotes(dir.path() + "/root"));
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    const std::string shipped = read_bytes(dir.path() + "/root/etc/logrotate.d/quillo");
    ASSERT_NE(shipped.find("/var/log/quillo/*.log {"), std::string::npos) << shipped;
    ShellResult checked = shell("logrotate -d -s " + in_quotes(dir.path() + "/state") + " " +
                                in_quotes(dir.path() + "/root/etc/logrotate.d/quillo"));
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_EQ(checked.output.find("error"), std::string::npos) << checked.output;

    // The same rules on a log folder of the scratch's, owned by another user
    // where the test may make it so, as the BBS's user owns /var/log/quillo.
    const std::string logs = dir.path() + "/log";
    fs::create_directories(logs);
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chown(logs.c_str(), 65534, 65534), 0);
    }
    std::string rules = shipped;
    rules.replace(rules.find("/var/log/quillo"), std::string("/var/log/quillo").size(), logs);
    std::ofstream(dir.path() + "/rules") << rules;
    const std::string rotate =
        "logrotate -f -s " + in_quotes(dir.path() + "/state") + " " + in_quotes(dir.path() + "/rules");
    const std::string log = logs + "/quillo.log";
    std::ofstream(log) << "2026-12-22 14:30:05 node 1: call ended: exit code 0\n";
    ShellResult first = shell(rotate);
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(read_bytes(log + ".1"), "2026-12-22 14:30:05 node 1: call ended: exit code 0\n");

    // The next door makes the log again (this one fails to start: there is
    // no drop file, and says so there).
    std::ofstream(dir.path() + "/QUILLO.CNF")
        << read_bytes(std::string(QUILLO_SOURCE_DIR) + "/examples/local/QUILLO.CNF");
    run_command("cd " + in_quotes(dir.path()) + " && " + in_quotes(QUILLO_BINARY) +
                " --headless --drop-dir " + in_quotes(dir.path() + "/nowhere") + " --log " + in_quotes(log) +
                " QUILLO.CNF > /dev/null 2>&1");
    EXPECT_NE(read_bytes(log).find("start-up failed"), std::string::npos) << read_bytes(log);
    ShellResult second = shell(rotate);
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_NE(read_bytes(log + ".1").find("start-up failed"), std::string::npos);
    ShellResult older = shell("gzip -dc " + in_quotes(log + ".2.gz"));
    EXPECT_EQ(older.output, "2026-12-22 14:30:05 node 1: call ended: exit code 0\n");
}

// lintian, Debian's own check of a package, finds nothing wrong: no error and
// no warning; a Release build also leaves no hardening note (fortified
// functions, bind-now, PIE, relro).
TEST_F(DebianPackage, LintianFindsNoErrorOrWarning) {
    if (!program_installed("lintian")) GTEST_SKIP() << "lintian is not installed";
    // The options make lintian's exit status tell of errors and warnings, lift the limit on how
    // often a tag is shown, and with -I add the informational tags, among which are the hardening
    // notes looked for below.
    ShellResult checked = shell("lintian --fail-on error,warning --tag-display-limit 0 -I " + in_quotes(deb));
    EXPECT_EQ(checked.status, 0) << checked.output;
    const bool release = build_setting("CMAKE_BUILD_TYPE") == "Release";
    std::istringstream lines(checked.output);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
        // Fortified functions need an optimising build, so a build of another type is not held to
        // this.
        if (release) {
            EXPECT_EQ(line.find("hardening-"), std::string::npos) << line;
        }
    }
}

// apt installs the file with the libraries it depends on. It changes the
// machine, so it runs only as root on a machine that is there for it (CI, or
// QUILLO_TEST_APT_INSTALL=1) and without a quillo package already there, and
// the package is purged after; elsewhere apt only simulates the install.
TEST_F(DebianPackage, InstallsWithAptAndItsDependencies) {
    if (!program_installed("apt-get")) GTEST_SKIP() << "apt-get is not there";
    const char* ci = std::getenv("CI");
    const char* asked = std::getenv("QUILLO_TEST_APT_INSTALL");
    const bool may_change_machine =
        geteuid() == 0 && ((ci && std::string(ci) == "true") || (asked && std::string(asked) == "1"));
    const bool installed_before =
        run_command("dpkg-query -W -f='${Status}' quillo 2>/dev/null").find("install ok installed") !=
        std::string::npos;
    // apt takes a package file when its name holds a slash.
    const std::string file = in_quotes(fs::absolute(deb).string());
    if (!may_change_machine || installed_before) {
        ShellResult simulated = shell("apt-get install -s -q " + file);
        EXPECT_EQ(simulated.status, 0) << simulated.output;
        EXPECT_NE(simulated.output.find("Inst quillo "), std::string::npos) << simulated.output;
        GTEST_SKIP()
            << "apt only simulated the install (as root in CI, or with QUILLO_TEST_APT_INSTALL=1, it "
               "installs the package)";
    }
    const std::string apt = "DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 -y -q ";
    ShellResult installed = shell(apt + "install " + file);
    EXPECT_EQ(installed.status, 0) << installed.output;
    EXPECT_NE(installed.output.find("Setting up quillo"), std::string::npos) << installed.output;
    EXPECT_EQ(version_of("/usr/bin/quillo"), version_of(QUILLO_BINARY));
    EXPECT_EQ(shell("/usr/bin/quillo-door --help").status, 0);
    EXPECT_TRUE(fs::exists("/usr/share/doc/quillo/copyright"));
    EXPECT_TRUE(fs::exists("/usr/share/man/man1/quillo-door.1.gz"));
    EXPECT_TRUE(fs::exists("/etc/logrotate.d/quillo"));
    ShellResult purged = shell(apt + "purge quillo");
    EXPECT_EQ(purged.status, 0) << purged.output;
    EXPECT_FALSE(fs::exists("/usr/bin/quillo"));
    EXPECT_FALSE(fs::exists("/etc/logrotate.d/quillo")) << "a purge takes the conffile too";
}

}  // namespace
}  // namespace quillo_test
