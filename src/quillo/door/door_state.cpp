/*
 * Holds the global door record and the bounded copy for its text fields.
 */
#include "door/door_state.h"

#include <cstring>

DoorStateRecord DoorState;

// A field_size of 9 keeps 8 characters; memmove lets text overlap field.
void copy_field(char* field, unsigned field_size, const char* text) {
    if (field_size == 0) return;
    size_t length = std::strlen(text);
    if (length > field_size - 1) length = field_size - 1;
    std::memmove(field, text, length);
    field[length] = '\0';
}
