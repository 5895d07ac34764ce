#pragma once
// The interpreter's inline field access: a name's binding cache answered for the receiver's type,
// and reads and writes of a field at the place that type keeps it. Shared by the property ops and
// the loop, which takes a field of a type seen before without calling them.

#include <cstdint>
#include <cstring>

#include "vm/core/AbcPool.h"
#include "vm/core/Atom.h"
#include "vm/core/Multiname.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/exec/InterpreterFrame.h"
#include "vm/memory/GC.h"

class InterpreterFields {
public:
    // Where a type keeps a slot: its byte offset (0: not known), storage kind and declared type.
    struct SlotPlace {
        uint32_t offset = 0;
        uint8_t storage = 0;
        Traits* type = nullptr;
    };

    // The binding the cache remembers for the type (with its slot's place when slot is given), in
    // the collector's current sweep; false when none is.
    [[gnu::always_inline]] inline static bool cachedBinding(InterpreterFrame& f, const NameBindingCache& cache,
                                                            Traits* traits, uintptr_t* binding, SlotPlace* slot) {
        if (traits == nullptr || cache.sweep != f.core->gc()->sweeps()) return false;
        for (int way = 0; way < NameBindingCache::kWays; ++way) {
            if (cache.traits[way] != traits) continue;
            if (slot != nullptr) *slot = {cache.slotOffset[way], cache.slotStorage[way], cache.slotType[way]};
            *binding = cache.binding[way];
            return true;
        }
        return false;
    }

    // The field of the pool's name `index` (no run-time parts) on an object whose type the cache
    // knows, read inline; false leaves the access to the property ops.
    [[gnu::always_inline]] inline static bool readField(InterpreterFrame& f, uint32_t index, Atom obj, Atom* value) {
        SlotPlace slot;
        if (!fieldOf(f, index, obj, &slot, nullptr)) return false;
        if (slot.storage == Traits::kStoreDouble) {
            // The frame's core boxes it: the object's own would be found through its type.
            double v;
            std::memcpy(&v, reinterpret_cast<const char*>(atomPtr(obj)) + slot.offset, sizeof v);
            *value = f.core->doubleToAtom(v);
            return true;
        }
        *value = readSlot(static_cast<ZvmObject*>(atomPtr(obj)), slot);
        return true;
    }

    // The same for a write of a variable, where the value already has the field's form.
    [[gnu::always_inline]] inline static bool writeField(InterpreterFrame& f, uint32_t index, Atom obj, Atom value) {
        SlotPlace slot;
        uintptr_t binding = 0;
        if (!fieldOf(f, index, obj, &slot, &binding) || TraitsBindings::bindingKind(binding) != Traits::kBindVar)
            return false;
        return writeSlot(static_cast<ZvmObject*>(atomPtr(obj)), slot, value);
    }

    // A slot read at a known place: atoms, ints, Booleans and references inline, Numbers and uints
    // (which may need a box) by the object.
    [[gnu::always_inline]] inline static Atom readSlot(ZvmObject* object, SlotPlace slot) {
        const char* at = reinterpret_cast<const char*>(object) + slot.offset;
        if (slot.storage == Traits::kStoreAtom) {
            Atom a;
            std::memcpy(&a, at, sizeof a);
            return a;
        }
        if (slot.storage == Traits::kStoreInt) {
            int32_t v;
            std::memcpy(&v, at, sizeof v);
            return intToAtomFast(v);
        }
        if (slot.storage == Traits::kStoreObject || slot.storage == Traits::kStoreString) {
            uintptr_t p;
            std::memcpy(&p, at, sizeof p);
            return p | (slot.storage == Traits::kStoreObject ? kObjectType : kStringType);
        }
        if (slot.storage == Traits::kStoreBool) {
            int32_t v;
            std::memcpy(&v, at, sizeof v);
            return v != 0 ? kTrueAtom : kFalseAtom;
        }
        return object->getSlotAtomAt(slot.offset, slot.storage);
    }

    // A slot write at a known place, inline where the value already has the slot's form: an int,
    // uint or Boolean as stored, an int or a Number to a Number, an atom other than undefined (which an
    // Object slot stores as null), a string, or null or an object of exactly the declared type (no
    // subtype test). False leaves the write (a conversion or a type check) to the object.
    [[gnu::always_inline]] inline static bool writeSlot(ZvmObject* object, SlotPlace slot, Atom value) {
        char* at = reinterpret_cast<char*>(object) + slot.offset;
        int32_t word;
        switch (slot.storage) {
        case Traits::kStoreAtom:
            if (value == kUndefinedAtom) return false;
            ZvmCore::atomWriteBarrier(zvm::GC::GetGC(object), object, reinterpret_cast<Atom*>(at), value);
            return true;
        case Traits::kStoreString:
            if (atomKind(value) != kStringType || atomIsNull(value)) return false;
            zvm::GC::writeBarrierRCSlot(reinterpret_cast<void**>(at), atomPtr(value));
            return true;
        case Traits::kStoreObject:
            if (value == kNullAtom) {
                zvm::GC::writeBarrierRCSlot(reinterpret_cast<void**>(at), nullptr);
                return true;
            }
            if (atomKind(value) != kObjectType || slot.type == nullptr ||
                static_cast<ZvmObject*>(atomPtr(value))->traits() != slot.type)
                return false;
            zvm::GC::writeBarrierRCSlot(reinterpret_cast<void**>(at), atomPtr(value));
            return true;
        case Traits::kStoreInt:
            if (!atomIsInt32(value)) return false;
            word = static_cast<int32_t>(atomToInt(value));
            break;
        case Traits::kStoreUint:
            if (atomKind(value) != kIntegerType || atomToInt(value) < 0 || atomToInt(value) > int64_t{0xffffffff})
                return false;
            word = static_cast<int32_t>(static_cast<uint32_t>(atomToInt(value)));
            break;
        case Traits::kStoreBool:
            if (atomKind(value) != kBooleanType) return false;
            word = value == kTrueAtom ? 1 : 0;
            break;
        case Traits::kStoreDouble: {
            double number;
            if (atomKind(value) == kIntegerType) {
                number = static_cast<double>(atomToInt(value));
            } else if (atomKind(value) == kDoubleType) {
                std::memcpy(&number, atomPtr(value), sizeof number);
            } else {
                return false;
            }
            std::memcpy(at, &number, sizeof number);
            return true;
        }
        default: return false;
        }
        std::memcpy(at, &word, sizeof word);
        return true;
    }

private:
    [[gnu::always_inline]] inline static bool fieldOf(InterpreterFrame& f, uint32_t index, Atom obj, SlotPlace* slot,
                                                      uintptr_t* binding) {
        if (atomKind(obj) != kObjectType || atomIsNull(obj)) return false;
        ZVM_INTERP_CHECK(index < f.pool->multinameCount(), "multiname index");
        PrecomputedMultinames* names = f.pool->precomputedMultinames();
        if ((names->at(index).flags() & (kMultinameRuntimeName | kMultinameRuntimeNamespace)) != 0) return false;
        uintptr_t found;
        Traits* traits = static_cast<ZvmObject*>(atomPtr(obj))->vtable()->traits();
        if (!cachedBinding(f, names->bindingCache(index), traits, &found, slot) || slot->offset == 0) return false;
        if (binding != nullptr) *binding = found;
        return true;
    }
};
