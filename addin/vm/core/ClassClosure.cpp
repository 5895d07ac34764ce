#include "vm/core/ClassClosure.h"

#include <algorithm>
#include <cstring>

#include "vm/core/CompatFlags.h"
#include "vm/core/EmbeddedHashTable.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ObjectClass.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kCorruptAbc = 1107;
constexpr int32_t kPrototypeTypeError = 1049;
constexpr int32_t kWrongArgumentCount = 1112;
constexpr int32_t kCantInstantiate = 2012;
// Content with this flag keeps the standard Array routine for sealed subclasses.
constexpr int32_t kSealedArraySubclassCompat = 16;

}  // namespace

void* ClassClosure::allocateFor(zvm::GC* gc, size_t cppSize, const Traits* traits) {
    size_t size = traits != nullptr ? traits->totalSize() : 0;
    // Slots sit after the native part; a native part larger than its type says would overlap them.
    if (traits != nullptr && cppSize > traits->sizeofInstance() && traits->totalSize() > traits->sizeofInstance()) {
        zvm::GCHeap::signalObjectTooLarge();
    }
    size = std::max(size, cppSize);
    return zvm::RCObject::operator new(size, gc, zvm::kGCZero);
}

ClassClosure::ClassClosure(VTable* cvtable) : ClassClosure(cvtable, nullptr) {}

ClassClosure::ClassClosure(VTable* cvtable, VTable::CreateInstanceProc start) : ZvmObject(cvtable, nullptr) {
    m_createInstanceProc = nullptr;
    chooseInstanceProc(start);
    armTrampoline();
}

ClassClosure::~ClassClosure() {
    m_prototype = nullptr;
    m_createInstanceProc = nullptr;
}

bool ClassClosure::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    CLASS_CLOSURE_FIELDS(ZVM_GC_TRACE_FIELD)
    return false;
}

VTable* ClassClosure::ivtable() const { return vtable() != nullptr ? vtable()->ivtable() : nullptr; }
Traits* ClassClosure::itraits() const {
    VTable* iv = ivtable();
    return iv != nullptr ? iv->traits() : nullptr;
}

void ClassClosure::chooseInstanceProc(VTable::CreateInstanceProc start) {
    VTable* iv = ivtable();
    VTable::CreateInstanceProc r = start != nullptr ? start : (iv != nullptr ? iv->createInstanceProc() : nullptr);
    if (r == &createInstanceTrampoline) r = &createPlainInstance;
    Traits* i = itraits();
    ZvmCore* c = core();
    if (r == &ArrayClass::createInstanceProc && i != nullptr && !i->isDynamic() &&
        !c->currentBugCompatibility().has(kSealedArraySubclassCompat)) {
        r = &ArrayClass::createSealedSubclassInstanceProc;
    } else if (i != nullptr && i == c->builtinTraits(kBuiltinArray)) {
        r = &ArrayClass::createExactInstanceProc;
    } else if (i != nullptr && i->base() != nullptr && (i->base()->flags() & Traits::kNoCrossPoolSubclass) != 0 &&
               i->base()->pool() != i->pool()) {
        r = &ZvmObject::throwCannotInstantiate;
    }
    m_createInstanceProc = r != nullptr ? r : &createInstanceFails;
}

void ClassClosure::refuseInstances() {
    m_createInstanceProc = &ZvmObject::throwCannotInstantiate;
    armTrampoline();
}

void ClassClosure::armTrampoline() {
    if (VTable* iv = ivtable()) iv->setCreateInstanceProc(&createInstanceTrampoline);
}

ClassClosure* ClassClosure::createClassClosure(VTable* cvtable) {
    Traits* ctraits = cvtable->traits();
    VTable::CreateInstanceProc start = &createPlainInstance;
    VTable* iv = cvtable->ivtable();
    if (iv != nullptr && iv->base() != nullptr) {
        // The base class object is the last scope of the class initializer's chain.
        MethodBinding* init = cvtable->init();
        ScopeChain* chain = init != nullptr ? init->scope() : nullptr;
        Atom last = chain != nullptr && chain->getSize() > 0 ? chain->getScope(chain->getSize() - 1) : kUndefinedAtom;
        if (atomKind(last) != kObjectType || atomIsNull(last)) cvtable->toplevel()->throwVerifyError(kCorruptAbc);
        ClassClosure* base = static_cast<ZvmObject*>(atomPtr(last))->asClassClosure();
        if (base != nullptr) {
            start = base->m_createInstanceProc;
            if (start == &ArrayClass::createSealedSubclassInstanceProc ||
                start == &ArrayClass::createExactInstanceProc) {
                start = &ArrayClass::createInstanceProc;
            }
        }
    }
    void* memory = allocateFor(ctraits->core()->gc(), sizeof(ClassClosure), ctraits);
    auto* cls = ::new (memory) ClassClosure(cvtable, start);
    cls->createPrototypeObject();
    return cls;
}

ZvmObject* ClassClosure::createInstanceTrampoline(ClassClosure* cls) {
    if (cls->m_prototype == nullptr) {
        ClassClosure* objectClass = cls->toplevel()->objectClass();
        if (objectClass != nullptr) cls->m_prototype = objectClass->m_prototype.get();
    }
    // An abstract class keeps the routine for its subclasses, which start from it, and refuses
    // instances of its own.
    Traits* own = cls->itraits();
    VTable::CreateInstanceProc proc = own != nullptr && (own->flags() & Traits::kAbstractType) != 0
                                          ? &ZvmObject::throwCannotInstantiate
                                          : cls->m_createInstanceProc;
    cls->ivtable()->setCreateInstanceProc(proc);
    return proc(cls);
}

ZvmObject* ClassClosure::createPlainInstance(ClassClosure* cls) {
    VTable* iv = cls->ivtable();
    void* memory = allocateFor(cls->core()->gc(), sizeof(ZvmObject), iv->traits());
    return ::new (memory) ZvmObject(iv, cls->m_prototype);
}

ZvmObject* ClassClosure::createInstanceFails(ClassClosure* cls) { cls->toplevel()->throwTypeErrorId(kCorruptAbc); }

Atom ClassClosure::getPrototype() const { return m_prototype != nullptr ? m_prototype->toAtom() : kUndefinedAtom; }

void ClassClosure::setPrototypeAtom(Atom value) {
    if (atomIsNull(value) || value == kUndefinedAtom) {
        setPrototype(nullptr);
        return;
    }
    if (atomKind(value) != kObjectType) toplevel()->throwTypeErrorId(kPrototypeTypeError);
    setPrototype(static_cast<ZvmObject*>(atomPtr(value)));
}

void ClassClosure::setPrototype(ZvmObject* prototype) {
    m_prototype = prototype;
    if (prototype == nullptr) armTrampoline();
}

void ClassClosure::createPrototypeObject() {
    auto* objectClass = static_cast<ObjectClass*>(toplevel()->objectClass());
    if (objectClass != nullptr) m_prototype = objectClass->createInstance();
}

void ClassClosure::defineConstructorProperty() {
    if (m_prototype == nullptr || !m_prototype->isDynamic()) return;
    Atom key = core()->internConstantString("constructor")->toAtom();
    m_prototype->setAtomProperty(key, toAtom());
    m_prototype->setAtomPropertyIsEnumerable(key, false);
}

Atom ClassClosure::construct(int32_t argc, Atom* argv) {
    VTable* iv = ivtable();
    ZvmObject* instance = iv->createInstanceProc()(this);
    argv[0] = instance->toAtom();
    if (MethodBinding* init = iv->init()) init->invoke(argc, argv);
    return instance->toAtom();
}

ZvmObject* ClassClosure::constructNoArgs() {
    Atom argv[1] = {toAtom()};
    Atom result = construct(0, argv);
    if (atomKind(result) != kObjectType || atomIsNull(result)) {
        toplevel()->throwArgumentError(kCantInstantiate, itraits() != nullptr ? itraits()->name() : nullptr);
    }
    return static_cast<ZvmObject*>(atomPtr(result));
}

Atom ClassClosure::constructWithFactory(VTable::CreateInstanceProc factory, int32_t argc, Atom* argv) {
    ZvmObject* instance = factory(this);
    argv[0] = instance->toAtom();
    if (MethodBinding* init = ivtable()->init()) init->invoke(argc, argv);
    return instance->toAtom();
}

Atom ClassClosure::coerce(Atom value) {
    Traits* i = itraits();
    if (i == nullptr) return value;
    if (ZvmCore::kindIsType(value, i->builtinType())) return value;
    return toplevel()->coerce(value, i);
}

Atom ClassClosure::call(int32_t argc, Atom* argv) {
    if (argc != 1) {
        toplevel()->throwArgumentError2(kWrongArgumentCount, itraits() != nullptr ? itraits()->name() : nullptr,
                                        core()->newIntString(1));
    }
    return coerce(argv[1]);
}

bool ClassClosure::isInstance(Atom value) { return core()->istype(value, itraits()); }

Atom ClassClosure::asType(Atom value) { return isInstance(value) ? value : kNullAtom; }

String* ClassClosure::toString() {
    ZvmCore* c = core();
    Traits* i = itraits();
    String* name = i != nullptr ? i->name() : c->emptyString();
    return c->concatStrings(c->concatStrings(c->newConstantString("[class "), name), c->newConstantString("]"));
}

ClassClass::ClassClass(VTable* cvtable) : ClassClosure(cvtable) {
    toplevel()->setClassClass(this);
    createPrototypeObject();
}

Atom ClassClass::construct(int32_t, Atom*) { toplevel()->throwTypeErrorId(1115); }
