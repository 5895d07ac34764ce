#pragma once
// What the display tree asks of the script bindings about buttons whose states are display
// objects (a node with m_buttonState set). The bindings keep one constant table and hand the
// display tree a pointer to it (SObjectHooks::buttonStates).

#include <cstdint>

class SObject;

struct ButtonStateHooks {
    // Makes the state's object the button's only child.
    void (*show)(SObject* button, int32_t state);
    // The node the button's hits are tested against (placed at the button), or null.
    SObject* (*hitArea)(SObject* button);
    bool (*enabled)(SObject* button);
    bool (*tracksAsMenu)(SObject* button);
};
