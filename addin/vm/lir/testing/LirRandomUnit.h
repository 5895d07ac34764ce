#pragma once
// Small random units of LIR decided by a byte string (constants, parameters, loads, stores, pure
// and impure helper calls, exits, labels, forward branches and, when asked, loops), written the
// same way through any writer chain, and the check that two chains give units that compute the
// same.

#include "vm/lir/LirStage.h"

#include <cstddef>
#include <cstdint>
#include <string>

class RedundancyFilter;

// The memory a unit works on: typed 8-byte slots (slot k holds int, quad, double, float for
// k % 4 = 0, 1, 2, 3).
struct LirUnitMemory {
    static constexpr unsigned kScratchSlots = 32;  // 0-15 read and written, 16-31 the unit's results
    static constexpr unsigned kConstantSlots = 8;  // never written: invariant loads
    alignas(16) uint8_t scratch[kScratchSlots * 8];
    alignas(16) uint8_t constants[kConstantSlots * 8];

    void reset();
};

class LirRandomUnit {
public:
    // filter, when given, is the chain's redundancy filter: the unit suspends it around the code
    // of some branches. loops adds loops of a few turns (backward branches), nested two deep.
    // The unit's parameters: 0 the scratch memory, 1 the constants, 2 and 3 two quads.
    static void write(const uint8_t* data, size_t size, LirStage& head, RedundancyFilter* filter, bool loops = false);
};

enum class LirChain {
    kRecorded,          // recorder only
    kFolded,            // constant folder, recorder
    kFiltered,          // constant folder, redundancy filter, recorder
    kFilteredUnfolded,  // redundancy filter, recorder
};

class LirEquivalence {
public:
    // Writes the unit of the bytes through both chains and evaluates both; empty when they give
    // the same outcome, value and memory, else what differs.
    static std::string compare(const uint8_t* data, size_t size, LirChain first, LirChain second,
                               bool blindConstants = false);
};
