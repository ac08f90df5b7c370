// What the fuzzing harnesses share: the scratch directory an input's files are
// written to, and the checks whose failure libFuzzer reports as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/line.h"
#include "support/test_host.h"

namespace quillo_fuzz {

// A fresh directory under /tmp for the whole run, removed at its end (a
// short absolute path: it fits the BBS directory field). The process's
// working directory is left alone, so the corpus folders and artifact paths
// given to the harness may be relative: the machine enters the directory
// (its DOS current directory), the process never does.
const std::string& scratch_directory();

// A test machine whose current DOS directory is the scratch directory, where
// the door's files without a folder (comment.txt, QUILLO.CNF) are.
struct Machine : quillo_test::TestMachine {
    Machine();
};

// The files in the scratch directory named as the machine's DOS names a
// temporary file (eight hexadecimal digits).
int temporary_files();

// Writes a file in the scratch directory, replacing what was there.
void write_file(const std::string& name, const uint8_t* bytes, size_t size);
void write_file(const std::string& name, const std::string& bytes);
std::string read_file(const std::string& name);
bool file_exists(const std::string& name);
void remove_file(const std::string& name);

// Everything a line holds for the door now.
std::string take_input(pc::Line& line);
// The bytes waiting unread on a socket.
size_t unread(int fd);

// A finding: prints what did not hold and aborts, so libFuzzer keeps the input.
[[noreturn]] void fail(const char* what);
inline void require(bool holds, const char* what) {
    if (!holds) fail(what);
}

// Writes the input as the drop file `name`, the only one in the scratch
// directory, and reads it on a fresh test machine with a fresh DoorState. A
// file that is there is read or refused (too short, or a line the door cannot
// use), never taken for a missing one and never ending the program, and a
// refusal always says why. The reader's result.
int16_t read_as_only_drop_file(const char* name, const uint8_t* bytes, size_t size);

// Every text field of DoorState ends within its own bytes (a field that does
// not would run into the next one, which the sanitizers cannot see: they are
// members of one record).
void require_door_state_terminated();

}  // namespace quillo_fuzz
