#include "core/sdoactions/ScriptZeroCountTable.h"

#include "core/sdoactions/ScriptCounted.h"

ScriptZeroCountTable::~ScriptZeroCountTable() {
    // Objects that outlive their heap's table are no longer in one.
    for (uint32_t i = 0; i < m_used; ++i)
        if (ScriptCounted* o = Entry(i)) {
            o->m_countWord &= ScriptCounted::kLeaveMask;
            o->m_table = nullptr;
        }
}

void ScriptZeroCountTable::Place(ScriptCounted* object, uint32_t index) {
    Entry(index) = object;
    object->m_countWord = (object->m_countWord & ScriptCounted::kLeaveMask) | ScriptCounted::kInTable |
                          (index << ScriptCounted::kIndexShift);
}

void ScriptZeroCountTable::Add(ScriptCounted* object) {
    // The index bits reach no further: what left the table gives its entries back first.
    if (m_used == kMaxEntries) Compact();
    if (m_used == kMaxEntries) {
        // Every entry holds an object: this one stays out, as old content's objects do.
        return;
    }
    if ((m_used & (kEntriesPerBlock - 1)) == 0 && (m_used >> kBlockShift) == m_blocks.size())
        m_blocks.push_back(std::make_unique<ScriptCounted*[]>(kEntriesPerBlock));
    Place(object, m_used++);
    ++m_live;
}

void ScriptZeroCountTable::Remove(ScriptCounted* object) {
    const uint32_t index = object->TableIndex();
    if (index < m_used && Entry(index) == object) {
        Entry(index) = nullptr;
        --m_live;
    }
    object->m_countWord &= ScriptCounted::kLeaveMask;
}

void ScriptZeroCountTable::Compact() {
    ++m_compactions;
    uint32_t next = 0;
    for (uint32_t i = 0; i < m_used; ++i) {
        ScriptCounted* o = Entry(i);
        if (o == nullptr) continue;
        Entry(i) = nullptr;
        Place(o, next++);
    }
    m_used = next;
    // Blocks wholly past the used entries go back.
    const size_t blocks = (m_used + kEntriesPerBlock - 1) >> kBlockShift;
    if (m_blocks.size() > blocks) m_blocks.resize(blocks);
}
