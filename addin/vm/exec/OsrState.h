#pragma once
// What on-stack replacement hands the compiler and the compiled method's prologue: where the
// interpreter stands in the loop and its frame, and the translator's copy of the verifier's
// frame state at the loop header.

#include <cstdint>

#include "vm/core/Atom.h"

class FrameState;

struct OsrState {
    const uint8_t* pc = nullptr;
    Atom* frameSlots = nullptr;
    Atom* result = nullptr;
    // Owned; made and freed by the translator.
    FrameState* frameState = nullptr;
};
