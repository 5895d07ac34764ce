#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptAtomBox.h"
#include "core/sdoactions/ScriptCounted.h"

class ScriptObject;

// Attribute flags of a variable.
constexpr uint16_t kVarDontEnum = 0x0001;
constexpr uint16_t kVarDontDelete = 0x0002;
constexpr uint16_t kVarReadOnly = 0x0004;
// Caller option of an assignment: write over a read-only variable. Never stored.
constexpr uint16_t kVarOverwriteReadOnly = 0x0040;
// Hidden from version 6 on, until a value is stored into the slot.
constexpr uint16_t kVarHiddenFrom6 = 0x0100;
// The object's watch table holds a record for the variable's name (a watch or its accessors).
constexpr uint16_t kVarWatched = 0x0800;

// The flags and marks of a slot that needs more than the two flags its name word carries.
struct ScriptVariableHolder {
    const ScriptString* name = nullptr;
    uint8_t marks = 0;  // kept for the shared-object and serialization code
    uint16_t flags = 0;
};

// A slot of an object's variable array. The name word is 0 for an unused slot or a hole; else the
// interned name's address with flags 0x1 and 0x2 in its low bits, or (bit 2 set) the address of
// the slot's holder with those two bits beside it. Slots live in a ScriptVariableArray, which
// moves them when it compacts: a slot is not copied, its owner's pointers into it are refreshed.
struct ScriptVariable {
    uintptr_t nameWord = 0;
    // Accessor property (addProperty) rides beside the slot.
    ScriptObject* getter = nullptr;
    ScriptObject* setter = nullptr;

    ScriptVariable() = default;
    ScriptVariable(const ScriptVariable&) = delete;
    ScriptVariable& operator=(const ScriptVariable&) = delete;
    ~ScriptVariable() { Release(); }

    // The value, read through a binding: no reader sees the box.
    ScriptAtom Value() const { return m_value.Inner(); }
    // Stores the value; a bound slot keeps its binding (the box takes the value).
    void SetValue(ScriptAtom value) {
        value = value.Inner();
        if (m_value.IsBound())
            m_value.GetBox()->value = value;
        else
            m_value = value;
    }
    // The binding name of the value (the full path of a variable bound fields show), or undefined.
    ScriptAtom BindingName() const { return m_value.GetBindingName(); }
    // Binds the value under the name, or unbinds it with anything but a name.
    void Bind(ScriptHeap& heap, ScriptAtom name) { m_value.SetBindingInHeap(heap, name); }
    // The word itself, box and all (the collector marks it).
    ScriptAtom Stored() const { return m_value; }
    // Lets go of the value, box and all: undefined.
    void ReleaseValue() { m_value = ScriptAtom::Undefined(); }
    // Forgets the value without letting go (what it named does not count any more).
    void ForgetValue() { m_value.word = ScriptAtom::kUndefinedWord; }

    bool IsHole() const { return nameWord == 0; }
    const ScriptString* Name() const {
        return (nameWord & kHolderBit) != 0 ? Holder()->name
                                            : reinterpret_cast<const ScriptString*>(nameWord & ~kLowMask);
    }
    ScriptAtom GetNameAtom() const { return IsHole() ? ScriptAtom::Undefined() : ScriptAtom::FromString(Name(), true); }
    uint16_t GetFlags() const {
        const auto low = static_cast<uint16_t>(nameWord & kNameWordFlags);
        return (nameWord & kHolderBit) != 0 ? static_cast<uint16_t>(Holder()->flags | low) : low;
    }
    // Flags 0x1 and 0x2 go into the name word, the rest into a holder made on demand.
    void AddFlags(uint16_t flags);
    void ClearFlags(uint16_t flags);
    void SetFlags(uint16_t flags) {
        ClearFlags(static_cast<uint16_t>(~flags));
        AddFlags(flags);
    }
    uint8_t GetMarks() const { return (nameWord & kHolderBit) != 0 ? Holder()->marks : 0; }
    // A holder is made only for marks that are not 0.
    void SetMarks(uint8_t marks);
    void SetMark0() { SetMarks(static_cast<uint8_t>(GetMarks() | 1)); }
    // Names a slot that has neither flags nor holder.
    void SetName(const ScriptString* name);
    bool HasHolder() const { return (nameWord & kHolderBit) != 0; }
    // The prototype link, which copies of an object's members leave out.
    bool IsProto() const { return Name() == ScriptHeap::ProtoName(); }

    // Makes the slot a hole: value undefined, holder freed, name word 0.
    void Release();
    // Takes over another slot's contents (the array's compaction); the other becomes unused.
    void MoveFrom(ScriptVariable& other);

    static constexpr uintptr_t kNameWordFlags = 0x3;
    static constexpr uintptr_t kHolderBit = 0x4;
    static constexpr uintptr_t kLowMask = 0x7;

private:
    ScriptHeapAtom m_value;
    ScriptVariableHolder* Holder() const { return reinterpret_cast<ScriptVariableHolder*>(nameWord & ~kLowMask); }
    ScriptVariableHolder* TakeHolder();
};
