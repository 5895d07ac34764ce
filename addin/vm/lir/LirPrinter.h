#pragma once
// A unit of LIR as text, one instruction a line in the order written, instructions named n0,
// n1, ... by their position: for listings and test failures.

#include "vm/lir/LirChunkBuffer.h"

#include <string>

class LirPrinter {
public:
    static std::string print(const LirChunkBuffer& buffer);
};
