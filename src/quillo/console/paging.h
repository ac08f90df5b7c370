// Paged output: the MORE check after every newline, and text-file display.
#pragma once

#include <cstdint>

void more_check();
void out_char(uint8_t c);
void display_file(const char* name);
int16_t set_cursor_visible(uint8_t on);
