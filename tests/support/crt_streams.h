// What tests of the C runtime's streams share.
#pragma once

#include <string>

#include "pc/program/crt.h"

namespace quillo_test {

// Everything left in the stream, character by character.
inline std::string drain(crt::FILE* stream) {
    std::string text;
    for (int c; (c = crt::fgetc(stream)) != crt::kEof;) text.push_back(static_cast<char>(c));
    return text;
}

}  // namespace quillo_test
