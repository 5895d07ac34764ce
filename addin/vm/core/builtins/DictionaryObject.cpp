#include "vm/core/builtins/DictionaryObject.h"

#include <cstring>

#include "vm/core/AtomHashTable.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

namespace {

constexpr int32_t kInitialCapacity = 2;

bool isObjectKey(Atom name) { return atomKind(name) == kObjectType && !atomIsNull(name); }

}  // namespace

void DictionaryObject::storeTable(AtomHashTable* table) {
    char* at = reinterpret_cast<char*>(this) + traits()->hashTableOffset();
    zvm::GC::GetGC(this)->writeBarrier(this, reinterpret_cast<void**>(at), table);
}

void DictionaryObject::init(bool weakKeys) {
    zvm::GC* gc = zvm::GC::GetGC(this);
    AtomHashTable* table =
        weakKeys ? new (gc) WeakKeyHashTable(kInitialCapacity) : new (gc) AtomHashTable(kInitialCapacity);
    storeTable(table);
}

AtomHashTable* DictionaryObject::heapTable() {
    AtomHashTable* table = nullptr;
    std::memcpy(&table, reinterpret_cast<char*>(this) + traits()->hashTableOffset(), sizeof table);
    if (table == nullptr) {
        table = new (zvm::GC::GetGC(this)) AtomHashTable(kInitialCapacity);
        storeTable(table);
    }
    return table;
}

Atom DictionaryObject::getAtomProperty(Atom name) {
    if (isObjectKey(name)) return heapTable()->get(name);
    heapTable();
    return ZvmObject::getAtomProperty(name);
}

void DictionaryObject::setAtomProperty(Atom name, Atom value) {
    if (isObjectKey(name)) return heapTable()->add(name, value, toplevel());
    heapTable();
    ZvmObject::setAtomProperty(name, value);
}

bool DictionaryObject::deleteAtomProperty(Atom name) {
    if (!isObjectKey(name)) return ZvmObject::deleteAtomProperty(name);
    heapTable()->remove(name);
    return true;
}

bool DictionaryObject::hasAtomProperty(Atom name) {
    if (isObjectKey(name)) return heapTable()->contains(name);
    return ZvmObject::hasAtomProperty(name);
}

int32_t DictionaryObject::nextNameIndex(int32_t index) { return heapTable()->next(index); }

namespace {

// Whether an enumeration index holds a pair.
bool occupied(AtomHashTable* table, int32_t index) {
    Atom key = table->table().keyAt(index);
    return key != kEmptyAtom && key != EmbeddedHashTable::kDeletedAtom && key != Atom{kStringType};
}

}  // namespace

Atom DictionaryObject::nextName(int32_t index) {
    AtomHashTable* table = heapTable();
    // A weak key whose object was collected reads as undefined.
    return occupied(table, index) ? table->keyAt(index) : Atom{kStringType};
}

Atom DictionaryObject::nextValue(int32_t index) {
    AtomHashTable* table = heapTable();
    return occupied(table, index) ? table->valueAt(index) : Atom{kStringType};
}

DictionaryClass::DictionaryClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
    if (Traits* instance = itraits()) instance->setFlag(Traits::kTableByReference);
}

ClassClosure* DictionaryClass::create(VTable* cvtable) { return createNative<DictionaryClass>(cvtable); }

ZvmObject* DictionaryClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<DictionaryObject>(cls); }
