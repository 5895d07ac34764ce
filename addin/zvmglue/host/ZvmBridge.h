#pragma once
// Values between the script VM and the legacy engine of one player.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/sdoactions/ScriptAtom.h"
#include "vm/core/Atom.h"
#include "vm/memory/GCRoot.h"
#include "zvmglue/host/ZvmBridgeLegacy.h"

class ActionInterpreter;
class ScriptObject;
class Toplevel;
class ZvmObject;

// The objects already converted during one conversion, by the address of their source, so that
// an object met twice converts to one object and cycles end. Open addressing over a power-of-two
// capacity (16 at first): key 0 marks an empty slot, 1 a removed one; a key's probes run from
// (key >> 3) & (capacity - 1) in steps that grow by one. Before an insert would fill three
// quarters of the slots (live and removed) the table is rebuilt: twice the capacity when it is
// below twice the live count, half when it is above 16 and five live counts stay below it.
class ZvmConversionTable {
public:
    static constexpr size_t kInitialCapacity = 16;

    // With a collector, the converted objects held are scanned as its roots meanwhile.
    explicit ZvmConversionTable(zvm::GC* gc = nullptr);
    ~ZvmConversionTable();
    ZvmConversionTable(const ZvmConversionTable&) = delete;
    ZvmConversionTable& operator=(const ZvmConversionTable&) = delete;

    // The converted object of a source, or 0.
    uintptr_t Find(const void* key) const;
    // Enters or replaces a source's converted object.
    void Insert(const void* key, uintptr_t value);
    // Takes a source out; false when it was not there.
    bool Remove(const void* key);
    size_t Capacity() const { return m_slots.size(); }
    size_t Count() const { return m_live; }

private:
    struct Slot {
        uintptr_t value = 0;  // the converted object first, so that a root sees it
        uintptr_t key = 0;
    };
    static constexpr uintptr_t kEmpty = 0;
    static constexpr uintptr_t kRemoved = 1;

    // The slot holding key, or the first free one of its probes (nullptr: none, never when below
    // three quarters full).
    Slot* Probe(uintptr_t key, bool forInsert);
    const Slot* Probe(uintptr_t key) const;
    void Rebuild(size_t capacity);

    std::vector<Slot> m_slots;
    size_t m_live = 0;
    size_t m_used = 0;  // live and removed
    std::unique_ptr<zvm::GCRoot> m_root;
};

namespace ZvmBridge {

// Conversions deeper than this give undefined below it (a chain of nested objects would
// otherwise end the process on the native stack).
constexpr int32_t kMaxDepth = 256;

// The legacy value of a VM value. With a table the conversion is deep: each object becomes a
// plain legacy object holding its dynamic properties converted (one object per source object,
// cycles kept). Without one an object becomes a legacy object bound to it as its peer, which
// converts back to that very object.
ScriptAtom ToZvm1Atom(Toplevel* toplevel, ActionInterpreter* in, Atom value, ZvmConversionTable* table);
// The VM value of a legacy value: numbers, strings, booleans and null as such; an Array as a VM
// Array of its elements, a Date as a VM Date of its time (clipped, no members copied) and other objects as VM Objects
// holding their enumerable variables (native functions left out), one object per source object; a peer's legacy object
// as its peer; undefined for movie-clip references and everything else.
Atom ToRuz2Atom(Toplevel* toplevel, ActionInterpreter* in, ScriptAtom value);
// The VM object a legacy object stands for, or null.
ZvmObject* PeerOf(const ScriptObject* object);

}  // namespace ZvmBridge
