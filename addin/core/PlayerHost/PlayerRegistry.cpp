#include "core/PlayerHost/PlayerRegistry.h"

#include <algorithm>

namespace {
constexpr size_t kGrowthSlots = 4;
}

void PlayerRegistry::Add(CorePlayer* player) {
    if (m_needsCompaction) {
        for (int32_t i = 0; i < m_count; ++i) {
            if (m_slots[static_cast<size_t>(i)] == nullptr) {
                m_slots[static_cast<size_t>(i)] = player;
                return;
            }
        }
    }
    if (static_cast<size_t>(m_count) == m_slots.size()) m_slots.resize(m_slots.size() + kGrowthSlots, nullptr);
    m_slots[static_cast<size_t>(m_count++)] = player;
}

bool PlayerRegistry::Remove(CorePlayer* player) {
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_slots[static_cast<size_t>(i)] != player) continue;
        m_slots[static_cast<size_t>(i)] = nullptr;
        if (i == m_count - 1)
            --m_count;
        else
            m_needsCompaction = true;
        if (m_iterationDepth == 0 && m_needsCompaction) Compact();
        return true;
    }
    return false;
}

bool PlayerRegistry::Contains(const CorePlayer* player) const {
    if (player == nullptr) return false;
    return std::find(m_slots.begin(), m_slots.begin() + m_count, player) != m_slots.begin() + m_count;
}

CorePlayer* PlayerRegistry::First() const {
    for (int32_t i = m_cursor; i < m_count; ++i) {
        if (m_slots[static_cast<size_t>(i)] != nullptr) return m_slots[static_cast<size_t>(i)];
    }
    return nullptr;
}

void PlayerRegistry::EndIteration() {
    if (m_iterationDepth > 0 && --m_iterationDepth == 0 && m_needsCompaction) Compact();
}

void PlayerRegistry::Compact() {
    int32_t kept = 0;
    int32_t cursor = m_cursor;
    for (int32_t i = 0; i < m_count; ++i) {
        CorePlayer* p = m_slots[static_cast<size_t>(i)];
        if (p == nullptr) {
            if (i < m_cursor) --cursor;
            continue;
        }
        m_slots[static_cast<size_t>(kept++)] = p;
    }
    for (int32_t i = kept; i < m_count; ++i) m_slots[static_cast<size_t>(i)] = nullptr;
    m_count = kept;
    m_cursor = std::max(cursor, 0);
    m_needsCompaction = false;
}
