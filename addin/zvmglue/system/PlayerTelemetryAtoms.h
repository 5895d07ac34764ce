#pragma once
// Script values as telemetry values: what the movie's metrics, spans and command answers carry.

#include <vector>

#include "core/telemetry/TlmValue.h"
#include "vm/core/Atom.h"
#include "vm/memory/GCRoot.h"

class TelemetrySession;

class AtomHashTable;
class Exception;
class HashTable;
class TelemetryAmfWriter;
class Toplevel;
class ZvmObject;

namespace zvmglue {

// The objects one top-level value met, each with the value made for it (the table holds one
// reference on each), so that a second reference or a cycle reuses that value. Made for one
// top-level value and freed after it was written.
struct TelemetrySeenTable {
    HashTable* table = nullptr;
    // Values whose contents are still being converted, innermost last: a reference back to one of
    // them is a cycle, and the values of a cycle are counted as one group.
    std::vector<TlmObject*> inProgress;
    TlmCycleGroup* group = nullptr;
    // The first script error a getter threw; nothing more is converted after it, and the caller
    // throws it again once its own state is gone.
    Exception* pending = nullptr;
};

// The script values one telemetry value was converted back into, by the telemetry object each
// came from, so that an object met twice (or a cycle) becomes one script object. A root of the
// heap while it lives: what it made stays until the caller holds it. Holds one reference on every
// telemetry object it names.
class TelemetryAtomMap final : public zvm::GCRoot {
public:
    explicit TelemetryAtomMap(zvm::GC* gc);
    ~TelemetryAtomMap() override;
    // The atom made for the object, or undefined.
    Atom Find(TlmObject* object);
    void Add(TlmObject* object, Atom atom);
    // Releases every object it names and empties the table (capacity 2 again).
    void Clear();

private:
    AtomHashTable* m_table;
};

class PlayerTelemetryAtoms {
public:
    static constexpr int32_t kSeenTableBuckets = 127;
    // Texts are cut to this many bytes.
    static constexpr size_t kMaxTextBytes = 268435454;

    static TelemetrySeenTable* NewSeenTable();
    // Releases every value the table holds and destroys it.
    static void FreeSeenTable(TelemetrySeenTable* seen);

    // Never throws: a script error of a getter is left in seen->pending.
    static TlmValue ValueFromAtom(Atom atom, TelemetrySeenTable* seen);
    // Converts and writes one value; with no table given, one is made for it and freed after.
    static void WriteAtom(TelemetryAmfWriter& writer, Atom atom, TelemetrySeenTable* seen);

    // Telemetry values back into script values in the toplevel: arrays, typed objects (by their
    // class alias), XML, dates, byte arrays, vectors and dictionaries as the kinds they are. Never
    // throws: the first script error (an XML text that does not parse, a constructor or setter
    // that throws) ends the conversion and is left in *pending, the result then being null.
    static Atom ConvertToScript(Toplevel* toplevel, const TlmValue& value, TelemetryAtomMap* map, Exception** pending);

    // Converts one top-level value with a table of its own, hands it to send while the table
    // lives (its objects' members are read as they are written), then frees the table. The
    // first script error a getter threw, or null; the caller throws it, if at all, once its own
    // state is gone.
    template <typename Send>
    static Exception* ConvertAndSend(Atom atom, Send&& send) {
        TelemetrySeenTable* seen = NewSeenTable();
        {
            TlmValue value = ValueFromAtom(atom, seen);
            send(value);
        }
        Exception* pending = seen->pending;
        FreeSeenTable(seen);
        return pending;
    }

    // A movie's metric: the script value converted and written as `name` (byPattern: the
    // session's metric filter matches the name by pattern), as a value, or as a span from
    // `startTime` (force: written whatever the filter). Both give the first script error a getter
    // threw, or null, for the caller to throw once its own state is gone.
    static Exception* SendMetric(TelemetrySession* session, const char* name, Atom value, bool byPattern);
    static Exception* SendSpanMetric(TelemetrySession* session, const char* name, uint64_t startTime, Atom value,
                                     bool force, bool byPattern);
};

}  // namespace zvmglue
