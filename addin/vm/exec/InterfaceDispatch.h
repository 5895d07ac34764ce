#pragma once
// Calls of interface methods without knowing the receiver's class: each method table has seven
// interface slots, and a call loads the slot of the interface method's identifier modulo 7. A
// slot starts with a resolving stub; the first call through it installs the implementing binding
// when one interface method of the class falls into the slot, or a table sorted by identifier
// when several do.

#include <cstdint>
#include <vector>

#include "vm/core/Atom.h"
#include "vm/memory/GCObject.h"

class MethodBinding;
class MethodInfo;
class VTable;

// What an interface slot holds besides a method binding.
class InterfaceDispatchStub : public zvm::GCTraceableObject {
public:
    // argv[0] is the receiver; id the interface method's identifier.
    virtual Atom dispatch(int32_t argc, Atom* argv, uint64_t id) = 0;
};

class InterfaceDispatch {
public:
    struct Entry {
        uint64_t id;
        uint64_t methodIndex;
    };

    // A method's identifier: its record's address, which never moves, without the alignment bits.
    static uint64_t methodId(const MethodInfo* method);
    // Every slot gets one resolving stub of the table.
    static void initDispatchTable(VTable* vtable);
    // The call compiled code makes: the receiver's slot for the identifier, entered with it.
    static Atom call(uint64_t id, int32_t argc, Atom* argv);
    // The binding a call through the table would enter (the slot resolved first), or null when
    // the class implements no method of that identifier.
    static MethodBinding* bindingFor(VTable* vtable, uint64_t id);

    // The interface methods of the table's class that fall into the slot, and the class's method
    // index for each.
    static std::vector<Entry> collect(VTable* vtable, uint32_t slot);
    // Fills the slot from collect; false when the class has nothing for it.
    static bool resolve(VTable* vtable, uint32_t slot);
    // Fills the slot, from the nearest base that has something for it when the class has not.
    static bool resolveThroughBases(VTable* vtable, uint32_t slot);
    // Calls what a slot holds.
    static Atom callOccupant(zvm::GCTraceableObject* occupant, int32_t argc, Atom* argv, uint64_t id);
};
