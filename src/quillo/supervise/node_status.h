// The node's status as the door hands it to the machine: the node and the
// caller from the drop file, the minutes online and left, what the door is
// doing, and at the end how the call ended. Handed over only on a change.
#pragma once

#include <cstdint>

#include "pc/program/dos.h"

extern NodeStatusRecord NodeStatus;

// The node number and the caller's name, once the drop file has been read.
void node_status_caller();
// What the door does from now on. A passing state (chat, MORE) copies
// NodeStatus.activity first and gives it back after.
void node_status_doing(const char* activity);
// The minutes, from every pass of the key reader's time check.
void node_status_minutes(int16_t online, int16_t left);
// How the call ended; the first reason given stands.
void node_status_ended(const char* how);
