#pragma once
// Deletes the stores into a method's frame cells and tag bytes that nothing can observe: no later
// load, no handler reached from a call that can throw, no exit and no helper given a cell's
// address. One backward walk over the finished LIR, repeated without deleting until the sets
// saved at the labels settle, since loops and the catch dispatch make the walk meet branches
// before their labels. A deleted store becomes a Skip in place.

#include "vm/lir/LirChunkBuffer.h"
#include "vm/lir/LirIns.h"

#include <cstdint>

class DeadFrameStoreFilter {
public:
    struct Frame {
        LirIns* values = nullptr;      // the StackAlloc of the 8-byte cells
        LirIns* tags = nullptr;        // the StackAlloc of the tag bytes
        LirIns* dispatcher = nullptr;  // the catch dispatcher's Label; null without handlers
    };
    struct Result {
        unsigned removed = 0;
        bool valueStoreKept = false;
        bool tagStoreKept = false;
    };

    static Result run(LirChunkBuffer& buffer, const Frame& frame);
};
