#pragma once

#include <cstdint>
#include <memory>

#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptNameTable.h"

struct ScriptVariable;

// The watch of a name, and the guard of its watch and setter calls against re-entry. A watch may
// exist before its variable does and outlives the variable's removal; a record without callback
// only guards the setter of an accessor property.
struct ScriptWatch {
    ScriptObject* callback = nullptr;  // called before each assignment; its result is stored
    ScriptAtom userData;               // the callback's fourth argument
    uint8_t depth = 0;                 // running calls, content of version 7 and later
    bool busy = false;                 // a call runs, content below version 7
    // The table's own hold while the record is in it: a running call holds another, so a
    // callback that unwatches the name leaves the call its record.
    std::shared_ptr<ScriptWatch> inTable;

    // An accessor property's getter and setter ride on its variable's slot, beside the value, so
    // that reads find them without the table; the record guards their calls. A null setter makes
    // the property read-only.
    static void SetAccessors(ScriptVariable& slot, ScriptObject* getter, ScriptObject* setter);
    // Drops the slot's getter and setter (the slot may be gone: null); true when no watch callback
    // remains, so the record guards nothing any more.
    bool ClearAccessors(ScriptVariable* slot) const;
};

// An object's watch records by name, made on the object's first watch or accessor property.
class ScriptWatchTable {
public:
    static constexpr uint32_t kInitialEntries = 16;

    ScriptWatchTable() : m_names(kInitialEntries) {}
    ~ScriptWatchTable();
    ScriptWatchTable(const ScriptWatchTable&) = delete;
    ScriptWatchTable& operator=(const ScriptWatchTable&) = delete;

    std::shared_ptr<ScriptWatch> Find(const ScriptString* name, bool caseSensitive) const;
    // The name's record, made when there is none.
    std::shared_ptr<ScriptWatch> Take(const ScriptString* name, bool caseSensitive);
    void Drop(const ScriptString* name, bool caseSensitive);
    bool Empty() const { return m_records == 0; }
    template <typename Visit>
    void ForEach(const Visit& visit) const {
        m_names.ForEach([&](const ScriptString*, void* record) { visit(*static_cast<const ScriptWatch*>(record)); });
    }

private:
    ScriptNameTable m_names;
    uint32_t m_records = 0;
};
