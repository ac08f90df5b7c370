// The two checks that end a call whose time is up: four minutes without an
// answer, and the caller's minutes used up. The key waits call them.
#pragma once

void check_inactivity();
void check_time_left();
