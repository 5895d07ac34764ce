#include "vm/core/builtins/VectorClass.h"

#include "vm/core/AbcPool.h"
#include "vm/core/ClassTable.h"
#include "vm/core/Domain.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MultinameTable.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/VectorObject.h"

namespace {

constexpr int32_t kNotConstructor = 1007;
constexpr int32_t kCheckTypeFailed = 1034;
constexpr int32_t kWrongArgumentCount = 1063;
constexpr int32_t kCorruptAbc = 1107;
constexpr int32_t kWrongClassArgumentCount = 1112;
constexpr int32_t kWrongTypeArgCount = 1128;

String* instanceName(ClassClosure* cls) {
    Traits* i = cls->itraits();
    return i != nullptr ? i->name() : cls->core()->emptyString();
}

template <class V>
VectorBaseObject* allocateVector(TypedVectorClass* cls) {
    VTable* iv = cls->ivtable();
    void* memory = ClassClosure::allocateFor(cls->core()->gc(), sizeof(V), iv->traits());
    return ::new (memory) V(iv, cls->prototypePtr(), cls);
}

// The chain a generic vector table's initializer runs in, copied for an applied table.
ScopeChain* appliedScope(VTable* generic, VTable* applied) {
    zvm::GC* gc = applied->traits()->core()->gc();
    MethodBinding* init = generic->init();
    if (init != nullptr)
        return init->scope()->cloneWithNewVTable(gc, applied, init->scope()->abcEnv(), nullptr, applied->traits());
    ScopeTypeChain* types = ScopeTypeChain::create(gc, applied->traits(), nullptr, nullptr, 0, nullptr, nullptr);
    return ScopeChain::create(gc, applied, nullptr, types, nullptr, applied->traits()->core()->publicNamespace());
}

// Where applied types of an element type are named: the element's domain, or the file's own
// table while that file is still being read.
TraitsTable* appliedTypeTable(Traits* element, Traits* vectorTraits) {
    AbcPool* owner = element != nullptr && element->pool() != nullptr ? element->pool() : vectorTraits->pool();
    return owner->definitionsPending() ? owner->loadedTraits() : owner->domain()->namedTraits();
}

}  // namespace

// ---- The typed classes.

TypedVectorClass::TypedVectorClass(VTable* cvtable, Kind kind, Traits* elementTraits, VTable::CreateInstanceProc start,
                                   int32_t classIndex)
    : ClassClosure(cvtable, start), m_kind(kind) {
    m_elementTraits = elementTraits;
    if (classIndex >= 0) {
        createPrototypeObject();
        if (ClassTable* table = toplevel()->classTable())
            table->setClassIfAbsent(static_cast<uint32_t>(classIndex), this);
    }
}

TypedVectorClass::~TypedVectorClass() { m_elementTraits = nullptr; }

bool TypedVectorClass::gcTrace(zvm::GC* gc, size_t cursor) {
    ClassClosure::gcTrace(gc, cursor);
    TYPED_VECTOR_CLASS_FIELDS(ZVM_GC_TRACE_FIELD)
    return false;
}

VectorBaseObject* TypedVectorClass::newVector(uint32_t length, bool fixed) {
    VectorBaseObject* vector = nullptr;
    switch (m_kind) {
    case kIntVector: vector = allocateVector<IntVectorObject>(this); break;
    case kUIntVector: vector = allocateVector<UIntVectorObject>(this); break;
    case kDoubleVector: vector = allocateVector<DoubleVectorObject>(this); break;
    case kObjectVector: vector = allocateVector<ObjectVectorObject>(this); break;
    }
    if (length != 0) vector->setLength(length);
    vector->setFixed(fixed);
    return vector;
}

ZvmObject* TypedVectorClass::createVectorInstance(ClassClosure* cls) {
    return static_cast<TypedVectorClass*>(cls)->newVector();
}

VectorBaseObject* TypedVectorClass::fromArrayLike(ZvmObject* source, uint32_t count) {
    VectorBaseObject* vector = newVector(count, false);
    for (uint32_t i = 0; i < count && i < vector->getLength(); ++i) vector->setElement(i, source->getUintProperty(i));
    return vector;
}

Atom TypedVectorClass::call(int32_t argc, Atom* argv) {
    Toplevel* top = toplevel();
    ZvmCore* c = core();
    if (argc != 1) top->throwArgumentError2(kWrongClassArgumentCount, instanceName(this), c->newIntString(1));
    Atom value = argv[1];
    if (isInstance(value)) return value;
    if (atomKind(value) != kObjectType || atomIsNull(value)) {
        top->throwTypeError2(kCheckTypeFailed, c->safeString(value), instanceName(this));
    }
    auto* source = static_cast<ZvmObject*>(atomPtr(value));
    return fromArrayLike(source, source->getLengthProperty())->toAtom();
}

Atom TypedVectorClass::construct(int32_t argc, Atom* argv) {
    ZvmCore* c = core();
    if (argc > 2) {
        toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kWrongArgumentCount, instanceName(this),
                                      c->newIntString(2), c->newIntString(argc));
    }
    uint32_t length = argc >= 1 ? ZvmCore::doubleToUint32(c->number(argv[1])) : 0;
    bool fixed = argc >= 2 && ZvmCore::boolean(argv[2]);
    Atom vector = newVector(length, fixed)->toAtom();
    argv[0] = vector;
    return vector;
}

IntVectorClass::IntVectorClass(VTable* cvtable)
    : TypedVectorClass(cvtable, kIntVector, cvtable->traits()->core()->builtinTraits(kBuiltinInt),
                       &createVectorInstance, Toplevel::kVectorIntClassIndex) {}
ClassClosure* IntVectorClass::create(VTable* cvtable) { return createNative<IntVectorClass>(cvtable); }

UIntVectorClass::UIntVectorClass(VTable* cvtable)
    : TypedVectorClass(cvtable, kUIntVector, cvtable->traits()->core()->builtinTraits(kBuiltinUint),
                       &createVectorInstance, Toplevel::kVectorUIntClassIndex) {}
ClassClosure* UIntVectorClass::create(VTable* cvtable) { return createNative<UIntVectorClass>(cvtable); }

DoubleVectorClass::DoubleVectorClass(VTable* cvtable)
    : TypedVectorClass(cvtable, kDoubleVector, cvtable->traits()->core()->builtinTraits(kBuiltinNumber),
                       &createVectorInstance, Toplevel::kVectorDoubleClassIndex) {}
ClassClosure* DoubleVectorClass::create(VTable* cvtable) { return createNative<DoubleVectorClass>(cvtable); }

ObjectVectorClass::ObjectVectorClass(VTable* cvtable)
    : TypedVectorClass(cvtable, kObjectVector, nullptr, &createVectorInstance, Toplevel::kVectorObjectClassIndex) {}
ClassClosure* ObjectVectorClass::create(VTable* cvtable) { return createNative<ObjectVectorClass>(cvtable); }

ObjectVectorClass::ObjectVectorClass(VTable* cvtable, Traits* elementTraits)
    : TypedVectorClass(cvtable, kObjectVector, elementTraits, &ClassClosure::createInstanceFails, -1) {}

ObjectVectorClass* ObjectVectorClass::createApplied(VTable* cvtable, Traits* elementTraits) {
    void* memory = allocateFor(cvtable->traits()->core()->gc(), sizeof(ObjectVectorClass), cvtable->traits());
    return ::new (memory) ObjectVectorClass(cvtable, elementTraits);
}

// ---- The unspecialised class.

VectorClass::VectorClass(VTable* cvtable) : ClassClosure(cvtable) { createPrototypeObject(); }

ClassClosure* VectorClass::create(VTable* cvtable) { return createNative<VectorClass>(cvtable); }

Atom VectorClass::construct(int32_t, Atom*) { toplevel()->throwTypeError(kNotConstructor, instanceName(this)); }

Atom VectorClass::applyTypeArgs(int32_t argc, Atom* argv) {
    ZvmCore* c = core();
    if (argc != 1) {
        toplevel()->throwTypeError2(kWrongTypeArgCount, instanceName(this), c->newIntString(argc));
    }
    Atom type = argv[1];
    if (atomIsNull(type) || type == kUndefinedAtom) return applyType(nullptr)->toAtom();
    ClassClosure* element =
        atomKind(type) == kObjectType ? static_cast<ZvmObject*>(atomPtr(type))->asClassClosure() : nullptr;
    if (element == nullptr || element->itraits() == nullptr) toplevel()->throwVerifyError(kCorruptAbc);
    return applyType(element)->toAtom();
}

TypedVectorClass* VectorClass::applyType(ClassClosure* elementClass) {
    Toplevel* top = toplevel();
    ZvmCore* c = core();
    auto builtin = [&](uint32_t index) { return static_cast<TypedVectorClass*>(top->getBuiltinClass(index)); };
    if (elementClass == nullptr) return builtin(Toplevel::kVectorObjectClassIndex);
    Traits* element = elementClass->itraits();
    if (element == c->builtinTraits(kBuiltinInt)) return builtin(Toplevel::kVectorIntClassIndex);
    if (element == c->builtinTraits(kBuiltinUint)) return builtin(Toplevel::kVectorUIntClassIndex);
    if (element == c->builtinTraits(kBuiltinNumber)) return builtin(Toplevel::kVectorDoubleClassIndex);
    AbcPool* pool = element->pool() != nullptr ? element->pool() : itraits()->pool();
    Domain* domain = pool->domain();
    if (auto* cached = static_cast<TypedVectorClass*>(domain->getParameterizedType(elementClass))) return cached;

    TypedVectorClass* anyVector = builtin(Toplevel::kVectorObjectClassIndex);
    VTable* cvtable = newAppliedVTable(vtable(), element, makeName(element));
    ObjectVectorClass* applied = ObjectVectorClass::createApplied(cvtable, element);
    if (ClassClosure* classClass = top->classClass()) applied->setDelegate(classClass->prototypePtr());
    // Every applied vector shares Vector.<*>'s prototype.
    applied->setPrototype(anyVector->prototypePtr());
    domain->addParameterizedType(elementClass, applied);
    return applied;
}

VTable* VectorClass::newAppliedVTable(VTable* vectorVTable, Traits* elementTraits, String* name) {
    Toplevel* top = vectorVTable->toplevel();
    ZvmCore* c = vectorVTable->traits()->core();
    String* className = c->internString(c->concatStrings(name, c->cachedChar('$')));
    Namespace* ns = vectorVTable->traits()->ns();
    ClassClosure* generic = top->getBuiltinClass(Toplevel::kVectorObjectClassIndex);
    VTable* genericClass = generic->vtable();
    VTable* genericInstance = generic->ivtable();
    Traits* vectorTraits = vectorVTable->ivtable() != nullptr ? vectorVTable->ivtable()->traits() : nullptr;

    TraitsTable* table = appliedTypeTable(elementTraits, vectorVTable->traits());
    Traits* ctraits = table->get(className, ns);
    Traits* itraits = nullptr;
    if (ctraits == nullptr || TraitsTable::isAmbiguous(ctraits)) {
        itraits = vectorTraits != nullptr
                      ? vectorTraits->pool()->resolveParameterizedType(top, vectorTraits, elementTraits)
                      : nullptr;
        if (itraits == nullptr) top->throwVerifyError(kCorruptAbc);
        ctraits = Traits::newParameterizedTraits(className, ns, genericClass->traits(), elementTraits);
        ctraits->setItraits(itraits);
        ctraits->resolveSignatures(top);
        table->add(className, ns, ctraits);
    } else {
        itraits = ctraits->itraits();
    }

    // The class side derives from Vector.<*>'s as its type does, so that the statics it declares
    // keep their bindings there (a binding made over this table would not be its declarer's).
    VTable* cvtable = VTable::create(ctraits, genericClass, top);
    VTable* ivtable = VTable::create(itraits, genericInstance, top);
    cvtable->setIvtable(ivtable);
    // Every applied vector runs the generic vector's constructor.
    ivtable->setInit(genericInstance->init());
    ivtable->link(appliedScope(genericInstance, ivtable));
    cvtable->link(appliedScope(genericClass, cvtable));
    return cvtable;
}

String* VectorClass::makeName(Traits* traits) {
    ZvmCore* c = traits->core();
    String* name = c->concatStrings(c->internConstantString("Vector.<"), traits->getClassName());
    return c->internString(c->concatStrings(name, c->cachedChar('>')));
}

VectorBaseObject* newVectorOf(VectorClass* vectorClass, ClassClosure* elementClass, uint32_t length) {
    return vectorClass->applyType(elementClass)->newVector(length, false);
}
