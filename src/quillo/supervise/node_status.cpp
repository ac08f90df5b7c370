/*
 * Updates one shared record and passes the whole of it to node_status, so fields set earlier
 * accompany each later change.
 */
#include "supervise/node_status.h"

#include <cstring>

#include "door/door_state.h"

NodeStatusRecord NodeStatus;

void node_status_caller() {
    NodeStatus.node = DoorState.node;
    copy_field(NodeStatus.caller, DoorState.user_name);
    node_status(&NodeStatus);
}

void node_status_doing(const char* activity) {
    if (std::strcmp(NodeStatus.activity, activity) == 0) return;
    copy_field(NodeStatus.activity, activity);
    node_status(&NodeStatus);
}

void node_status_minutes(int16_t online, int16_t left) {
    // Either number changing is enough: 12 and 48 repeated returns here, 12 and 47 goes out.
    if (NodeStatus.minutes_online == online && NodeStatus.minutes_left == left) return;
    NodeStatus.minutes_online = online;
    NodeStatus.minutes_left = left;
    node_status(&NodeStatus);
}

void node_status_ended(const char* how) {
    // An empty reason leaves this test open for a later one.
    if (NodeStatus.ended[0] != '\0') return;
    copy_field(NodeStatus.ended, how);
    node_status(&NodeStatus);
}
