#pragma once
// Runs a unit of LIR over caller-given parameters and memory, calling helpers through libffi
// from their signature words: the oracle of the filters' tests and of the back end's.

#include "vm/lir/LirChunkBuffer.h"
#include "vm/lir/LirIns.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

union LirValue {
    int32_t i32;
    int64_t quad;
    double d;
    float f;
    LirFloat4 f4;
    uint8_t bytes[16];
};

struct LirMemoryRange {
    uint8_t* start;
    size_t size;
};

struct LirEvalInput {
    std::vector<int64_t> params;          // Param kind 0, by index
    std::vector<int64_t> savedRegisters;  // Param kind 1, by index
    std::vector<LirMemoryRange> memory;   // where loads and stores may go, besides StackAlloc blocks
    size_t stepLimit = 1000000;
};

struct LirEvalResult {
    enum Outcome { kReturned, kExited, kFault };
    Outcome outcome = kFault;
    LirValue value{};
    uint32_t valueType = kLirVoid;
    const void* guard = nullptr;
    std::string fault;
    size_t steps = 0;
};

class LirEvaluator {
public:
    static LirEvalResult run(const LirChunkBuffer& buffer, const LirEvalInput& input);
};
