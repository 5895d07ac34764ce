#pragma once

// The maximum operand stack height, the scope depth reached and the registers a method body's
// code uses, found by following every path through the code (branches, switch cases and
// exception handlers) from the opcode table's stack effects plus the operand-dependent pops.

#include <cstdint>
#include <functional>
#include <vector>

struct AbcException;

struct BodyLimits {
    uint32_t maxStack = 0;
    uint32_t scopeDepth = 0;  // beyond the initial scope depth
    uint32_t registers = 0;   // one past the highest register the code names
};

// `nameParts(multiname)` answers the run-time parts (0 to 2) of a multiname operand.
BodyLimits computeBodyLimits(const std::vector<uint8_t>& code, const std::vector<AbcException>& handlers,
                             const std::function<uint32_t(uint32_t)>& nameParts);
