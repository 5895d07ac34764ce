#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptAtom.h"
#include "platform/PlayerTrace.h"

// What the engine's two name-keyed hash tables (the variable index and ScriptNameTable) share:
// sizes, the hash, the probe and the growth rule. A name hashes by its lower-case twin's address,
// so names differing only in letter case meet in one probe sequence and one table serves both
// case rules.
struct ScriptNameProbe {
    static constexpr uint32_t kMinCapacity = 2;
    static constexpr uint32_t kFirstStep = 7;
    // Deleted entries at which growth rebuilds at the same size instead of doubling.
    static constexpr uint32_t kDeletedForCleanRebuild = 5;

    // The smallest power of two that is at least 2 and at least the requested size.
    static uint32_t CapacityFor(uint32_t requested) {
        uint32_t capacity = kMinCapacity;
        while (capacity < requested) capacity *= 2;
        return capacity;
    }
    static uint32_t HashOf(const ScriptString* fold) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fold) >> 3);
    }
    // Inserting one more entry would load the table past 80 percent.
    static bool MustGrow(uint32_t used, uint32_t capacity) { return (used + 1) * 5 >= capacity * 4; }
    static uint32_t GrownCapacity(uint32_t capacity, uint32_t deleted) {
        return deleted < kDeletedForCleanRebuild ? capacity * 2 : capacity;
    }

    // The first position from the fold's home, moving by 7, 8, 9, ..., at which stops(position)
    // holds. The load limit leaves an empty entry, so the probe ends; an overlong one is reported.
    template <typename Stops>
    static uint32_t Probe(const ScriptString* fold, uint32_t capacity, const Stops& stops) {
        const uint32_t mask = capacity - 1;
        uint32_t at = HashOf(fold) & mask;
        bool reported = false;
        for (uint32_t step = kFirstStep;; ++step) {
            if (stops(at)) return at;
            if (!reported && (step - 6) / 4 >= capacity) {
                ZORVEL_ASSERT_FAILED();
                reported = true;
            }
            at = (at + step) & mask;
        }
    }
};
