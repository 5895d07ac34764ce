#pragma once
// The verifier's block states, keyed by block start and kept in ascending order: lookups are a
// binary search. The table owns its states and frees them with itself.

#include <cstdint>

class FrameState;

class BlockStateTable {
public:
    static constexpr uint32_t kInitialCapacity = 64;

    BlockStateTable() = default;
    ~BlockStateTable();
    BlockStateTable(const BlockStateTable&) = delete;
    BlockStateTable& operator=(const BlockStateTable&) = delete;

    uint32_t count() const { return m_count; }
    const uint8_t* pcAt(uint32_t i) const { return m_pcs[i]; }
    FrameState* stateAt(uint32_t i) const { return m_states[i]; }
    // The state of the block that starts at pc, or null.
    FrameState* find(const uint8_t* pc) const;
    // The index of the last block that starts at or before pc, or -1.
    int32_t lastAtOrBefore(const uint8_t* pc) const;
    // Takes the state; false when there is no room (the state is not taken then).
    bool insert(const uint8_t* pc, FrameState* state);

private:
    // The first index whose pc is not below pc.
    uint32_t lowerBound(const uint8_t* pc) const;
    const uint8_t** m_pcs = nullptr;
    FrameState** m_states = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
