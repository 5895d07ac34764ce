#include "vm/exec/BlockStateTable.h"

#include <cstdlib>
#include <cstring>

#include "vm/exec/FrameState.h"

BlockStateTable::~BlockStateTable() {
    for (uint32_t i = 0; i < m_count; ++i) FrameState::destroy(m_states[i]);
    std::free(m_pcs);
    std::free(m_states);
}

uint32_t BlockStateTable::lowerBound(const uint8_t* pc) const {
    uint32_t lo = 0, hi = m_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (m_pcs[mid] < pc) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

FrameState* BlockStateTable::find(const uint8_t* pc) const {
    uint32_t i = lowerBound(pc);
    return i < m_count && m_pcs[i] == pc ? m_states[i] : nullptr;
}

int32_t BlockStateTable::lastAtOrBefore(const uint8_t* pc) const {
    uint32_t i = lowerBound(pc);
    if (i < m_count && m_pcs[i] == pc) return static_cast<int32_t>(i);
    return static_cast<int32_t>(i) - 1;
}

bool BlockStateTable::insert(const uint8_t* pc, FrameState* state) {
    if (m_count == m_capacity) {
        uint32_t capacity = m_capacity == 0 ? kInitialCapacity : 2 * m_capacity;
        auto* pcs = static_cast<const uint8_t**>(std::realloc(m_pcs, sizeof(*m_pcs) * capacity));
        if (pcs == nullptr) return false;
        m_pcs = pcs;
        auto* states = static_cast<FrameState**>(std::realloc(m_states, sizeof(*m_states) * capacity));
        if (states == nullptr) return false;
        m_states = states;
        m_capacity = capacity;
    }
    uint32_t i = lowerBound(pc);
    std::memmove(m_pcs + i + 1, m_pcs + i, sizeof(*m_pcs) * (m_count - i));
    std::memmove(m_states + i + 1, m_states + i, sizeof(*m_states) * (m_count - i));
    m_pcs[i] = pc;
    m_states[i] = state;
    ++m_count;
    return true;
}
