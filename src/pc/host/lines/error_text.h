// Descriptor helpers for the host lines: the owned descriptor, and error texts.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "pc/unique_fd.h"

namespace pc::host {

// strerror(err) as it reads inside a message: "connection refused".
inline std::string error_text(int err) {
    std::string text = std::strerror(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace pc::host
