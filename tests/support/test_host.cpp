/*
 * Two guards change state the whole process shares and put it back when destroyed: the soft
 * file-size limit with its signal handling, and the current directory. Guards whose lives overlap
 * must therefore end in reverse order.
 */
#include "support/test_host.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillo_test {

FileSizeLimit::FileSizeLimit(long bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // On Linux, RLIM_INFINITY is kept here as -1, and the destructor's cast turns it back.
    m_saved_soft_limit = static_cast<long>(limit.rlim_cur);
    m_saved_handler = signal(SIGXFSZ, SIG_IGN);
    // The hard limit stays as it was, so the destructor may raise the soft one again without
    // privilege.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(m_saved_soft_limit);
    setrlimit(RLIMIT_FSIZE, &limit);
    // Last, so that SIGXFSZ stays ignored until the old limit is back.
    signal(SIGXFSZ, m_saved_handler);
}

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillo-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern then holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    m_previous = std::filesystem::current_path().string();
    std::filesystem::current_path(m_path);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // Leaves the directory before removing it; errors are dropped, since a destructor must not
    // throw.
    std::filesystem::current_path(m_previous, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

void ScratchDirectory::write_file(const std::string& name, const std::string& bytes) const {
    std::filesystem::path file = std::filesystem::path(m_path) / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

std::string ScratchDirectory::read_file(const std::string& name) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(std::filesystem::path(m_path) / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ScratchDirectory::exists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::path(m_path) / name);
}

void ScratchDirectory::set_modified(const std::string& name, int64_t seconds) const {
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    if (utimensat(AT_FDCWD, (m_path + "/" + name).c_str(), times, 0) != 0)
        throw std::runtime_error("cannot set the time of " + name);
}

}  // namespace quillo_test
