#include "core/sdoactions/ScriptCounted.h"

#include "core/sdoactions/ScriptZeroCountTable.h"

ScriptCounted::~ScriptCounted() { StopCounting(); }

void ScriptCounted::EnterTable() {
    if (m_table != nullptr) m_table->Add(this);
}

void ScriptCounted::LeaveTable() {
    if (m_table != nullptr)
        m_table->Remove(this);
    else
        m_countWord &= kLeaveMask;
}

void ScriptCounted::Adopt(ScriptZeroCountTable* table, bool keep) {
    if (IsCounted()) return;
    m_countWord = kNoReferences;
    m_table = table;
    if (!keep) EnterTable();
}

void ScriptCounted::StopCounting() {
    if (InTable() && m_table != nullptr) m_table->Remove(this);
    m_countWord = 0;
}
