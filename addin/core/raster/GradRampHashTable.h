#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/raster/Gradient.h"

// The player's shared gradient ramps: fills of equal stops and interpolation paint from one
// ramp, counted by its users and freed with the last of them.
class GradRampHashTable {
public:
    GradRampHashTable() = default;
    GradRampHashTable(const GradRampHashTable&) = delete;
    GradRampHashTable& operator=(const GradRampHashTable&) = delete;

    // One more user of the ramp of the stops, built when new.
    const uint32_t* Acquire(const GradientRecord& record, int32_t interpolation);
    // One user less; a ramp this table did not give out is reported.
    void Release(const uint32_t* ramp);
    size_t size() const;
    int32_t UseCount(const uint32_t* ramp) const;

private:
    struct Entry {
        GradientRecord record;
        int32_t interpolation = 0;
        int32_t users = 0;
        uint32_t ramp[257] = {};
    };
    static uint64_t Hash(const GradientRecord& record, int32_t interpolation);
    static bool Same(const Entry& e, const GradientRecord& record, int32_t interpolation);

    mutable std::mutex m_mutex;
    std::unordered_multimap<uint64_t, std::unique_ptr<Entry>> m_entries;
    std::unordered_map<const uint32_t*, uint64_t> m_byRamp;
};
