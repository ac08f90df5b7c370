// Each caller comments once: a caller whose full name stands anywhere in
// comment.txt is thanked for the earlier comments and sent back at once.
#pragma once

#include <cstdint>

// 1-based position of the first case-insensitive match of needle in haystack, 0 when none.
uint16_t find_name(const char* haystack, const char* needle);
void check_previous_comment();
[[noreturn]] void previous_comment_exit();
