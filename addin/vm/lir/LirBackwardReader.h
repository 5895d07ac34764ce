#pragma once
// Reads a buffer from its last record back to Start, passing over Skip records (and whatever a
// Skip made in place links over).

#include "vm/lir/LirChunkBuffer.h"

#include <vector>

class LirBackwardReader {
public:
    explicit LirBackwardReader(const LirChunkBuffer& buffer) : LirBackwardReader(buffer.last()) {}
    explicit LirBackwardReader(LirIns* last);

    // The current record, then moves to the one before it; null after Start.
    LirIns* read();

    // Every record from Start to the last, in the order written.
    static std::vector<LirIns*> inWrittenOrder(const LirChunkBuffer& buffer);

private:
    static LirIns* passSkips(LirIns* ins);

    LirIns* m_current;
};
