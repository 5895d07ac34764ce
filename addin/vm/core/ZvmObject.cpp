#include "vm/core/ZvmObject.h"

#include <cstddef>
#include <cstring>

#include "vm/core/AtomHashTable.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/EmbeddedHashTable.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"

namespace {

constexpr int32_t kNotAFunction = 1006;
constexpr int32_t kNotAConstructor = 1007;
constexpr int32_t kDescendantsError = 1016;
constexpr int32_t kCheckTypeFailed = 1034;
constexpr int32_t kNoDefaultValue = 1050;
constexpr int32_t kWriteSealed = 1056;
constexpr int32_t kReadSealed = 1069;
constexpr int32_t kReadSealedNs = 1081;
constexpr int32_t kTypeAppliedToNonGeneric = 1127;
constexpr int32_t kCantInstantiate = 2012;
constexpr uint32_t kInitialTableCapacity = 2;

bool tableByReference(const Traits* t) { return (t->flags() & Traits::kTableByReference) != 0; }

}  // namespace

ZvmObject::ZvmObject(VTable* vtable, ZvmObject* delegate) {
    m_vtable = vtable;
    m_delegate = delegate;
}

ZvmObject::ZvmObject(VTable* vtable, ZvmObject* delegate, int32_t capacity) : ZvmObject(vtable, delegate) {
    Traits* t = traits();
    if (capacity > 0 && t != nullptr && t->isDynamic() && t->hashTableOffset() != 0 && !tableByReference(t)) {
        auto* table = ::new (reinterpret_cast<char*>(this) + t->hashTableOffset()) EmbeddedHashTable(true);
        table->initialize(zvm::GC::GetGC(this), capacity);
    }
}

ZvmObject::~ZvmObject() {
    Traits* t = traits();
    if (t != nullptr) {
        if (EmbeddedHashTable* table = tableIfAny(); table != nullptr && !tableByReference(t)) table->destroy();
        zvm::GC* gc = zvm::GC::GetGC(this);
        if (gc->isSweeping()) t->destroyInstance(this);
    }
    m_delegate = nullptr;
    m_vtable = nullptr;
}

bool ZvmObject::gcTrace(zvm::GC* gc, size_t cursor) {
    RCObject::gcTrace(gc, cursor);
    ZVM_OBJECT_FIELDS(ZVM_GC_TRACE_FIELD)
    Traits* t = traits();
    if (t == nullptr) return false;
    t->traceSlots(gc, this);
    if (t->hashTableOffset() != 0) {
        const char* at = reinterpret_cast<const char*>(this) + t->hashTableOffset();
        if (tableByReference(t)) {
            void* table;
            std::memcpy(&table, at, sizeof table);
            gc->markItem(table);
        } else if (Atom* atoms = reinterpret_cast<const EmbeddedHashTable*>(at)->atoms()) {
            gc->markItem(atoms - 1);
        }
    }
    return false;
}

Toplevel* ZvmObject::toplevel() const { return m_vtable != nullptr ? m_vtable->toplevel() : nullptr; }
ZvmCore* ZvmObject::core() const {
    Traits* t = traits();
    return t != nullptr ? t->core() : ZvmCore::getActiveCore();
}
bool ZvmObject::isDynamic() const {
    Traits* t = traits();
    return t != nullptr && t->isDynamic() && t->hashTableOffset() != 0;
}

namespace {

// Errors go through the object's toplevel; an object without one (made outside any domain)
// throws the message alone.
[[noreturn]] void raise(const ZvmObject* o, uint32_t classIndex, int32_t id, String* a = nullptr, String* b = nullptr) {
    if (Toplevel* t = o->toplevel()) t->throwErrorOfClass(classIndex, id, a, b);
    o->core()->throwErrorV(nullptr, id);
}

String* typeName(const ZvmObject* o) {
    Traits* t = o->traits();
    return t != nullptr ? t->name() : nullptr;
}

}  // namespace

EmbeddedHashTable* ZvmObject::tableIfAny() const {
    Traits* t = traits();
    if (t == nullptr || t->hashTableOffset() == 0) return nullptr;
    char* at = reinterpret_cast<char*>(const_cast<ZvmObject*>(this)) + t->hashTableOffset();
    if (tableByReference(t)) {
        AtomHashTable* table;
        std::memcpy(&table, at, sizeof table);
        return table != nullptr ? &table->table() : nullptr;
    }
    auto* table = reinterpret_cast<EmbeddedHashTable*>(at);
    return table->atoms() != nullptr ? table : nullptr;
}

EmbeddedHashTable* ZvmObject::getTable() {
    if (!isDynamic()) return nullptr;
    if (EmbeddedHashTable* table = tableIfAny()) return table;
    Traits* t = traits();
    zvm::GC* gc = zvm::GC::GetGC(this);
    char* at = reinterpret_cast<char*>(this) + t->hashTableOffset();
    if (tableByReference(t)) {
        // A type that keeps its table apart (Dictionary) holds a collected heap table.
        auto* table = new (gc) AtomHashTable(kInitialTableCapacity);
        gc->writeBarrier(this, reinterpret_cast<void**>(at), table);
        return &table->table();
    }
    // Not-enumerable bits live in the keys.
    auto* table = ::new (at) EmbeddedHashTable(true);
    table->initialize(gc, kInitialTableCapacity);
    return table;
}

Atom ZvmObject::normalizeKey(Atom name) const {
    if (atomKind(name) == kStringType && !atomIsNull(name)) {
        auto* s = static_cast<String*>(atomPtr(name));
        Atom index = s->getIntAtom();
        if (index != 0) return index;
        // Names from the code are interned already: no call to find them again.
        return s->isInterned() ? s->toAtom() : core()->internString(s)->toAtom();
    }
    if (atomKind(name) == kIntegerType) {
        int64_t v = atomToInt(name);
        if (v >= 0 && v < kMaxIntKey) return name;
    }
    return core()->intern(name)->toAtom();
}

bool ZvmObject::isPublicName(const Multiname* name) {
    if (name->isAttribute() || name->isRuntimeName() || name->isRuntimeNamespace() || name->name() == nullptr) {
        return false;
    }
    if (name->hasNamespaceSet()) return name->namespaceSet() != nullptr && name->namespaceSet()->containsAnyPublic();
    Namespace* ns = name->getNamespace();
    return ns != nullptr && ns->isPublic();
}

bool ZvmObject::getAtomPropertyFromTable(Atom name, Atom* value) {
    EmbeddedHashTable* table = tableIfAny();
    if (table == nullptr) return false;
    int32_t position = table->find(name);
    Atom* atoms = table->atoms();
    if (atoms[position] == 0 || atoms[position] == EmbeddedHashTable::kDeletedAtom) return false;
    // The value beside the key as found: a not-enumerable key carries its bit.
    if (atoms[position + 1] == 0) return false;
    *value = atoms[position + 1];
    return true;
}

bool ZvmObject::findInChain(Atom key, Atom* value) {
    for (ZvmObject* o = this; o != nullptr; o = o->getDelegate()) {
        Traits* t = o->traits();
        if (t != nullptr && t->hashTableOffset() != 0 && o->getAtomPropertyFromTable(key, value)) return true;
    }
    return false;
}

Atom ZvmObject::getDescendants(const Multiname*) { raise(this, Toplevel::kTypeErrorClassIndex, kDescendantsError); }

Atom ZvmObject::callProperty(const Multiname* name, int32_t argc, Atom* argv) {
    Atom f = getMultinameProperty(name);
    if (atomKind(f) != kObjectType || atomIsNull(f)) raise(this, Toplevel::kTypeErrorClassIndex, kNotAFunction);
    argv[0] = toAtom();
    return static_cast<ZvmObject*>(atomPtr(f))->call(argc, argv);
}

Atom ZvmObject::getAtomProperty(Atom name) {
    Atom key = normalizeKey(name);
    Atom value = kUndefinedAtom;
    if (isDynamic()) return findInChain(key, &value) ? value : kUndefinedAtom;
    ZvmObject* delegate = getDelegate();
    if (delegate != nullptr && delegate->findInChain(key, &value)) return value;
    raise(this, Toplevel::kReferenceErrorClassIndex, kReadSealed, core()->string(key), typeName(this));
}

void ZvmObject::setAtomProperty(Atom name, Atom value) {
    Atom key = normalizeKey(name);
    EmbeddedHashTable* table = getTable();
    if (table == nullptr) throwWriteSealedError(key);
    table->add(key, value, toplevel());
}

bool ZvmObject::deleteAtomProperty(Atom name) {
    EmbeddedHashTable* table = isDynamic() ? tableIfAny() : nullptr;
    if (table == nullptr) return false;
    Atom key = normalizeKey(name);
    if (!table->contains(key)) return false;
    table->remove(key);
    return true;
}

bool ZvmObject::hasAtomProperty(Atom name) {
    EmbeddedHashTable* table = isDynamic() ? tableIfAny() : nullptr;
    if (table == nullptr) return false;
    return table->contains(normalizeKey(name));
}

bool ZvmObject::getAtomPropertyIsEnumerable(Atom name) {
    EmbeddedHashTable* table = isDynamic() ? tableIfAny() : nullptr;
    return table != nullptr && table->propertyIsEnumerable(normalizeKey(name));
}

void ZvmObject::setAtomPropertyIsEnumerable(Atom name, bool enumerable) {
    Atom key = normalizeKey(name);
    EmbeddedHashTable* table = getTable();
    if (table == nullptr) throwWriteSealedError(key);
    table->setPropertyIsEnumerable(key, enumerable);
}

Atom ZvmObject::getMultinameProperty(const Multiname* name) {
    if (isPublicName(name)) return getAtomProperty(name->name()->toAtom());
    if (name->hasNamespaceSet()) {
        raise(this, Toplevel::kReferenceErrorClassIndex, kReadSealedNs, name->name(), typeName(this));
    }
    raise(this, Toplevel::kReferenceErrorClassIndex, kReadSealed, name->name(), typeName(this));
}

void ZvmObject::setMultinameProperty(const Multiname* name, Atom value) {
    if (isDynamic() && isPublicName(name)) return setAtomProperty(name->name()->toAtom(), value);
    raise(this, Toplevel::kReferenceErrorClassIndex, kWriteSealed, name->name(), typeName(this));
}

bool ZvmObject::deleteMultinameProperty(const Multiname* name) {
    return isDynamic() && isPublicName(name) && deleteAtomProperty(name->name()->toAtom());
}

bool ZvmObject::hasMultinameProperty(const Multiname* name) {
    return isDynamic() && isPublicName(name) && hasAtomProperty(name->name()->toAtom());
}

Atom ZvmObject::getUintProperty(uint32_t index) {
    if (index < kMaxIntKey) {
        Atom key = ZvmCore::uintToAtom(index);
        Atom value = kUndefinedAtom;
        if (isDynamic()) return findInChain(key, &value) ? value : kUndefinedAtom;
        String* text = nullptr;
        // A name never interned cannot be a property of any prototype.
        if (!core()->findInternedUint(index, &text)) return kUndefinedAtom;
        ZvmObject* delegate = getDelegate();
        if (delegate != nullptr && delegate->findInChain(key, &value)) return value;
        raise(this, Toplevel::kReferenceErrorClassIndex, kReadSealed, text, typeName(this));
    }
    String* text = nullptr;
    if (!core()->findInternedUint(index, &text)) return kUndefinedAtom;
    return getAtomProperty(text->toAtom());
}

void ZvmObject::setUintProperty(uint32_t index, Atom value) {
    if (index >= kMaxIntKey) return setAtomProperty(core()->internUint32(index)->toAtom(), value);
    EmbeddedHashTable* table = getTable();
    if (table == nullptr) throwWriteSealedError(ZvmCore::uintToAtom(index));
    table->add(ZvmCore::uintToAtom(index), value, toplevel());
}

bool ZvmObject::delUintProperty(uint32_t index) {
    if (index >= kMaxIntKey) return deleteAtomProperty(core()->internUint32(index)->toAtom());
    return deleteAtomProperty(ZvmCore::uintToAtom(index));
}

bool ZvmObject::hasUintProperty(uint32_t index) {
    if (index >= kMaxIntKey) return hasAtomProperty(core()->internUint32(index)->toAtom());
    return hasAtomProperty(ZvmCore::uintToAtom(index));
}

Atom ZvmObject::tryCallPublicMethod(const char* name, bool* called) {
    *called = false;
    Toplevel* top = toplevel();
    if (top == nullptr) return kUndefinedAtom;
    String* key = core()->internConstantString(name);
    Multiname mn = top->publicName(key);
    Atom f = kUndefinedAtom;
    uintptr_t binding = top->getBinding(traits(), &mn);
    if (TraitsBindings::bindingKind(binding) != Traits::kBindNone) {
        f = top->getProperty(toAtom(), &mn, vtable());
    } else if (!findInChain(key->toAtom(), &f)) {
        return kUndefinedAtom;
    }
    if (atomKind(f) != kObjectType || atomIsNull(f)) return kUndefinedAtom;
    Atom argv[1] = {toAtom()};
    *called = true;
    return static_cast<ZvmObject*>(atomPtr(f))->call(0, argv);
}

namespace {
bool isPrimitive(Atom a) { return atomIsNull(a) || atomKind(a) != kObjectType; }
}  // namespace

Atom ZvmObject::defaultValue() {
    bool called = false;
    Atom result = tryCallPublicMethod("valueOf", &called);
    if (called && isPrimitive(result)) return result;
    result = tryCallPublicMethod("toString", &called);
    if (called && isPrimitive(result)) return result;
    raise(this, Toplevel::kTypeErrorClassIndex, kNoDefaultValue);
}

Atom ZvmObject::defaultStringValue() {
    // An object outside any toplevel has no methods to ask: its own text.
    if (toplevel() == nullptr) return toString()->toAtom();
    bool called = false;
    Atom result = tryCallPublicMethod("toString", &called);
    if (called && isPrimitive(result)) return core()->string(result)->toAtom();
    result = tryCallPublicMethod("valueOf", &called);
    if (called && isPrimitive(result)) return core()->string(result)->toAtom();
    raise(this, Toplevel::kTypeErrorClassIndex, kNoDefaultValue);
}

Atom ZvmObject::call(int32_t, Atom*) { raise(this, Toplevel::kTypeErrorClassIndex, kNotAFunction); }

Atom ZvmObject::construct(int32_t, Atom*) { raise(this, Toplevel::kTypeErrorClassIndex, kNotAConstructor); }

namespace {
// Keys below 5 are the empty and deleted markers.
constexpr Atom kFirstKey = 5;
}  // namespace

Atom ZvmObject::nextName(int32_t index) {
    EmbeddedHashTable* table = isDynamic() ? tableIfAny() : nullptr;
    if (table == nullptr || index <= 0) return kStringType;
    Atom key = table->keyAt(index);
    return key < kFirstKey ? kStringType : key;
}

Atom ZvmObject::nextValue(int32_t index) {
    EmbeddedHashTable* table = isDynamic() ? tableIfAny() : nullptr;
    if (table == nullptr || index <= 0) return kUndefinedAtom;
    Atom key = table->keyAt(index);
    return key < kFirstKey ? kStringType : table->valueAt(index);
}

int32_t ZvmObject::nextNameIndex(int32_t index) {
    EmbeddedHashTable* table = isDynamic() ? tableIfAny() : nullptr;
    return table != nullptr ? table->nextNameIndex(index) : 0;
}

Atom ZvmObject::applyTypeArgs(int32_t, Atom*) { raise(this, Toplevel::kTypeErrorClassIndex, kTypeAppliedToNonGeneric); }

String* ZvmObject::toString() {
    ZvmCore* c = core();
    String* name = typeName(this);
    String* text =
        c->concatStrings(c->newConstantString("[object "), name != nullptr ? name : c->newConstantString("Object"));
    return c->concatStrings(text, c->newConstantString("]"));
}

uint32_t ZvmObject::getLengthProperty() {
    Toplevel* top = toplevel();
    Atom value = top->getPublicProperty(toAtom(), core()->internConstantString("length"));
    return static_cast<uint32_t>(core()->integer(value));
}

void ZvmObject::setLengthProperty(uint32_t n) {
    toplevel()->setPublicProperty(toAtom(), core()->internConstantString("length"), core()->doubleToAtom(n));
}

// ---- Slots.

void* ZvmObject::slotAddress(uint32_t index, uint8_t* storage, Traits** type) const {
    TraitsBindings* tb = traits()->getTraitsBindings();
    *storage = tb->slotStorage(index);
    *type = tb->slotType(index);
    return reinterpret_cast<char*>(const_cast<ZvmObject*>(this)) + tb->slotOffset(index);
}

Atom ZvmObject::getSlotAtom(uint32_t index) {
    TraitsBindings* tb = traits()->getTraitsBindings();
    return getSlotAtomAt(tb->slotOffset(index), tb->slotStorage(index));
}

Atom ZvmObject::getSlotAtomAt(uint32_t offset, uint8_t storage) {
    const void* at = reinterpret_cast<const char*>(this) + offset;
    switch (storage) {
    case Traits::kStoreAtom: {
        Atom a;
        std::memcpy(&a, at, sizeof a);
        return a;
    }
    case Traits::kStoreInt: {
        int32_t v;
        std::memcpy(&v, at, sizeof v);
        return ZvmCore::intToAtom(v);
    }
    case Traits::kStoreUint: {
        uint32_t v;
        std::memcpy(&v, at, sizeof v);
        return ZvmCore::uintToAtom(v);
    }
    case Traits::kStoreBool: {
        int32_t v;
        std::memcpy(&v, at, sizeof v);
        return (static_cast<Atom>(v != 0) << 3) | kBooleanType;
    }
    case Traits::kStoreDouble: {
        double v;
        std::memcpy(&v, at, sizeof v);
        return core()->doubleToAtom(v);
    }
    default: {
        uintptr_t p;
        std::memcpy(&p, at, sizeof p);
        uintptr_t tag = storage == Traits::kStoreString      ? kStringType
                        : storage == Traits::kStoreNamespace ? kNamespaceType
                                                             : kObjectType;
        return p == 0 ? (kNullAtom & ~kAtomTagMask) | tag : p | tag;
    }
    }
}

ZvmObject* ZvmObject::getSlotObject(uint32_t index) {
    Atom a = getSlotAtom(index);
    return atomKind(a) == kObjectType && !atomIsNull(a) ? static_cast<ZvmObject*>(atomPtr(a)) : nullptr;
}

void ZvmObject::setSlotAtom(uint32_t index, Atom value) {
    uint8_t storage = 0;
    Traits* type = nullptr;
    void* at = slotAddress(index, &storage, &type);
    ZvmCore* c = core();
    zvm::GC* gc = zvm::GC::GetGC(this);
    auto storeReference = [&](zvm::RCObject* object) {
        zvm::GC::writeBarrierRCSlot(reinterpret_cast<void**>(at), object);
    };
    auto typeError = [&] {
        raise(this, Toplevel::kTypeErrorClassIndex, kCheckTypeFailed, c->safeString(value),
              type != nullptr ? type->name() : nullptr);
    };
    bool nullish = atomIsNull(value) || value == kUndefinedAtom;
    switch (storage) {
    case Traits::kStoreAtom:
        if (value == kUndefinedAtom && type != nullptr) value = kNullAtom;
        ZvmCore::atomWriteBarrier(gc, this, static_cast<Atom*>(at), value);
        return;
    case Traits::kStoreInt:
    case Traits::kStoreUint: {
        int32_t v = c->integer(value);
        std::memcpy(at, &v, sizeof v);
        return;
    }
    case Traits::kStoreBool: {
        int32_t v = ZvmCore::boolean(value) ? 1 : 0;
        std::memcpy(at, &v, sizeof v);
        return;
    }
    case Traits::kStoreDouble: {
        double v = c->number(value);
        std::memcpy(at, &v, sizeof v);
        return;
    }
    case Traits::kStoreString: storeReference(nullish ? nullptr : c->string(value)); return;
    case Traits::kStoreNamespace:
        if (nullish) return storeReference(nullptr);
        if (atomKind(value) != kNamespaceType) typeError();
        return storeReference(static_cast<zvm::RCObject*>(atomPtr(value)));
    default:
        if (nullish) return storeReference(nullptr);
        if (atomKind(value) != kObjectType) typeError();
        auto* object = static_cast<ZvmObject*>(atomPtr(value));
        if (type != nullptr && (object->traits() == nullptr || !object->traits()->subtypeof(type))) typeError();
        return storeReference(object);
    }
}

void ZvmObject::throwWriteSealedError(Atom name) {
    raise(this, Toplevel::kReferenceErrorClassIndex, kWriteSealed, core()->string(name), typeName(this));
}

ZvmObject* ZvmObject::throwCannotInstantiate(ClassClosure* cls) {
    raise(cls, Toplevel::kArgumentErrorClassIndex, kCantInstantiate,
          cls->itraits() != nullptr ? cls->itraits()->name() : nullptr);
}

int32_t ZvmObject::compiledVTableOffset() {
    static_assert(sizeof(zvm::GCMember<VTable>) == sizeof(void*), "a member is its pointer");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return static_cast<int32_t>(offsetof(ZvmObject, m_vtable));
#pragma GCC diagnostic pop
}
