#include "core/sdoactions/ScriptWatchTable.h"

#include "core/sdoactions/ScriptVariable.h"

void ScriptWatch::SetAccessors(ScriptVariable& slot, ScriptObject* getter, ScriptObject* setter) {
    slot.getter = getter;
    slot.setter = setter;
}

bool ScriptWatch::ClearAccessors(ScriptVariable* slot) const {
    if (slot != nullptr) SetAccessors(*slot, nullptr, nullptr);
    return callback == nullptr;
}

ScriptWatchTable::~ScriptWatchTable() {
    // A record a running call still holds outlives the table.
    m_names.ForEach([](const ScriptString*, void* record) { static_cast<ScriptWatch*>(record)->inTable.reset(); });
}

std::shared_ptr<ScriptWatch> ScriptWatchTable::Find(const ScriptString* name, bool caseSensitive) const {
    void* record = nullptr;
    if (!m_names.Lookup(name, &record, caseSensitive)) return nullptr;
    return static_cast<ScriptWatch*>(record)->inTable;
}

std::shared_ptr<ScriptWatch> ScriptWatchTable::Take(const ScriptString* name, bool caseSensitive) {
    if (std::shared_ptr<ScriptWatch> found = Find(name, caseSensitive)) return found;
    auto record = std::make_shared<ScriptWatch>();
    record->inTable = record;
    m_names.Insert(name, record.get(), caseSensitive);
    ++m_records;
    return record;
}

void ScriptWatchTable::Drop(const ScriptString* name, bool caseSensitive) {
    void* record = nullptr;
    if (!m_names.Lookup(name, &record, caseSensitive)) return;
    m_names.Remove(name, caseSensitive);
    --m_records;
    static_cast<ScriptWatch*>(record)->inTable.reset();
}
