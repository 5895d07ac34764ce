#pragma once

#include <cstddef>

#include "core/sdoactions/ScriptCounted.h"
#include "core/sdoactions/ScriptObject.h"

class ScriptHeap;

// A native record the heap owns (XML nodes): objects hold it through ScriptObject::SetNativeObject,
// other records through their own fields, and the collection that no longer reaches it frees it.
// Counted as objects are, but in no zero-count table: a reap never frees one, so the objects it
// holds (counted) stay until a collection finds the record unreached.
class ScriptNativeRecord : public ScriptNativeData, public ScriptCounted {
public:
    // Adopted by the heap at once, which frees it from then on (never delete one).
    ScriptNativeRecord(ScriptHeap& heap, size_t bytes);
    ScriptNativeRecord* AsRecord() override { return this; }
    // Marks every record and value the record holds (ScriptHeap::MarkRecord, ScriptHeap::Mark).
    virtual void Trace(ScriptHeap& heap) const = 0;
    // Gives back the counted references the record holds; a sweep does this for every record it
    // frees before any of them or their objects goes, as they may name each other.
    virtual void ReleaseCounted() {}

    bool m_marked = false;  // during a collection
    size_t m_bytes = 0;     // what the heap counts for it
};
