// The toplevel's run-time operations: property access by binding kind, calls and construction
// of properties, the existence and instance tests, coercion, and the type and prototype of any
// value.

#include "vm/core/ClassClosure.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/FunctionObject.h"
#include "vm/core/builtins/MethodClosure.h"

namespace {

constexpr int32_t kNotAFunction = 1006;
constexpr int32_t kNotAConstructor = 1007;
constexpr int32_t kAmbiguousBinding = 1008;
constexpr int32_t kNullPointer = 1009;
constexpr int32_t kUndefinedValue = 1010;
constexpr int32_t kCheckTypeFailed = 1034;
constexpr int32_t kConstWrite = 1074;
constexpr int32_t kCannotAssignToMethod = 1037;
constexpr int32_t kCantUseInstanceof = 1040;
constexpr int32_t kIsNotAType = 1041;
constexpr int32_t kWriteSealed = 1056;
constexpr int32_t kMethodNotConstructor = 1064;
constexpr int32_t kReadSealed = 1069;
constexpr int32_t kWriteOnly = 1077;
constexpr int32_t kNoDefaultNamespace = 1082;
constexpr int32_t kCorruptAbc = 1107;
constexpr int32_t kNotConstructor = 1115;
// Content with this flag may construct any object held in a slot.
constexpr int32_t kConstructAnySlotCompat = 1;

bool isObject(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }
ZvmObject* objectOf(Atom a) { return static_cast<ZvmObject*>(atomPtr(a)); }
bool isXml(ZvmCore* core, Atom a) { return core->isBuiltinTypeMask(a, 1u << kBuiltinXML | 1u << kBuiltinXMLList); }

}  // namespace

uintptr_t Toplevel::getBinding(Traits* traits, const Multiname* name) {
    if (traits == nullptr || name->isRuntimeName() || name->isRuntimeNamespace() || name->isAttribute() ||
        name->name() == nullptr || name->namespaceCount() == 0) {
        return 0;
    }
    TraitsBindings* tb = traits->getTraitsBindings();
    if (tb == nullptr) return 0;
    if (!name->hasNamespaceSet()) return tb->findBinding(name->name(), name->getNamespace());
    uintptr_t b = tb->findBindingForSet(name->name(), name->namespaceSet());
    if (b == TraitsBindings::kAmbiguousBinding) throwTypeError(kAmbiguousBinding, name->name());
    return b;
}

uintptr_t Toplevel::findBindingOrThrow(Traits* traits, const Multiname* name, Traits** declarer) {
    if (declarer != nullptr) *declarer = nullptr;
    if (traits == nullptr || name->isRuntimeName() || name->isRuntimeNamespace() || name->isAttribute()) return 0;
    TraitsBindings* tb = traits->getTraitsBindings();
    uintptr_t b = tb->findBindingAndDeclarer(*name, declarer);
    if (b == TraitsBindings::kAmbiguousBinding) throwTypeError(kAmbiguousBinding, name->name());
    return b;
}

VTable* Toplevel::toVTable(Atom atom) {
    if (atomIsNull(atom)) throwTypeErrorId(kNullPointer);
    switch (atomKind(atom)) {
    case kObjectType: return objectOf(atom)->vtable();
    case kStringType: return getBuiltinClass(kStringClassIndex)->ivtable();
    case kNamespaceType: return getBuiltinClass(kNamespaceClassIndex)->ivtable();
    case kBooleanType: return getBuiltinClass(kBooleanClassIndex)->ivtable();
    case kIntegerType:
    case kDoubleType: return getBuiltinClass(kNumberClassIndex)->ivtable();
    default: throwTypeErrorId(kUndefinedValue);
    }
}

ZvmObject* Toplevel::toPrototype(Atom atom) {
    if (atomIsNull(atom)) throwTypeErrorId(kNullPointer);
    switch (atomKind(atom)) {
    case kObjectType: return objectOf(atom)->getDelegate();
    case kSpecialType: throwTypeErrorId(kUndefinedValue);
    case kStringType: return getBuiltinClass(kStringClassIndex)->prototypePtr();
    case kBooleanType: return getBuiltinClass(kBooleanClassIndex)->prototypePtr();
    case kIntegerType:
    case kDoubleType: return getBuiltinClass(kNumberClassIndex)->prototypePtr();
    default: return getBuiltinClass(kNamespaceClassIndex)->prototypePtr();
    }
}

Traits* Toplevel::toTraits(Atom atom) {
    if (atomIsNull(atom) || atom == kUndefinedAtom) {
        if (m_classTable == nullptr) throwVerifyError(kCorruptAbc);
        throwTypeErrorId(atomIsNull(atom) ? kNullPointer : kUndefinedValue);
    }
    ZvmCore* c = core();
    switch (atomKind(atom)) {
    case kObjectType: return objectOf(atom)->traits();
    case kStringType: return c->builtinTraits(kBuiltinString);
    case kNamespaceType: return c->builtinTraits(kBuiltinNamespace);
    case kBooleanType: return c->builtinTraits(kBuiltinBoolean);
    case kIntegerType: return c->builtinTraits(kBuiltinInt);
    case kDoubleType: return c->builtinTraits(kBuiltinNumber);
    default: return nullptr;
    }
}

Traits* Toplevel::toClassITraits(Atom cls) {
    if (atomIsNull(cls)) throwTypeErrorId(kNullPointer);
    if (cls == kUndefinedAtom) throwTypeErrorId(kUndefinedValue);
    // A number, string or Boolean is a value, not a null reference: it is no type either.
    ClassClosure* c = isObject(cls) ? objectOf(cls)->asClassClosure() : nullptr;
    if (c == nullptr || c->itraits() == nullptr) throwTypeError(kIsNotAType, describe(cls));
    return c->itraits();
}

Atom Toplevel::getPrimitiveProperty(Atom object, const Multiname* name) {
    ZvmObject* prototype = toPrototype(object);
    Atom key = prototype != nullptr ? prototype->normalizeKey(name->name()->toAtom()) : kUndefinedAtom;
    for (ZvmObject* o = prototype; o != nullptr; o = o->getDelegate()) {
        Atom value = kUndefinedAtom;
        if (o->traits() != nullptr && o->traits()->hashTableOffset() != 0 && o->getAtomPropertyFromTable(key, &value)) {
            return value;
        }
    }
    return kUndefinedAtom;
}

Atom Toplevel::getProperty(Atom object, const Multiname* name, VTable* vtable) {
    return getPropertyBound(object, name, vtable, getBinding(vtable != nullptr ? vtable->traits() : nullptr, name));
}

Atom Toplevel::getPropertyBound(Atom object, const Multiname* name, VTable* vtable, uintptr_t b) {
    uint32_t id = TraitsBindings::bindingId(b);
    switch (TraitsBindings::bindingKind(b)) {
    case Traits::kBindNone:
        if (isObject(object)) return objectOf(object)->getMultinameProperty(name);
        if (ZvmObject::isPublicName(name)) return getPrimitiveProperty(object, name);
        throwReferenceError(kReadSealed, name, toTraits(object));
    case Traits::kBindMethod:
        if (isXml(core(), object) && ZvmObject::isPublicName(name)) return objectOf(object)->getMultinameProperty(name);
        return MethodClosure::create(this, vtable->methodBinding(id), object)->toAtom();
    case Traits::kBindVar:
    case Traits::kBindConst: return objectOf(object)->getSlotAtom(id);
    case Traits::kBindGet:
    case Traits::kBindGetSet: {
        Atom argv[1] = {object};
        return vtable->methodBinding(id)->invoke(0, argv);
    }
    case Traits::kBindSet: throwReferenceError(kWriteOnly, name, vtable->traits());
    default: return kUndefinedAtom;
    }
}

void Toplevel::setProperty(Atom object, const Multiname* name, Atom value, VTable* vtable) {
    setPropertyBound(object, name, value, vtable, getBinding(vtable != nullptr ? vtable->traits() : nullptr, name));
}

void Toplevel::setPropertyBound(Atom object, const Multiname* name, Atom value, VTable* vtable, uintptr_t b) {
    uint32_t id = TraitsBindings::bindingId(b);
    switch (TraitsBindings::bindingKind(b)) {
    case Traits::kBindNone:
        if (isObject(object)) return objectOf(object)->setMultinameProperty(name, value);
        throwReferenceError(kWriteSealed, name, toTraits(object));
    case Traits::kBindMethod:
        if (isXml(core(), object) && ZvmObject::isPublicName(name))
            return objectOf(object)->setMultinameProperty(name, value);
        throwReferenceError(kCannotAssignToMethod, name, vtable->traits());
    case Traits::kBindVar: return objectOf(object)->setSlotAtom(id, value);
    case Traits::kBindConst:
    case Traits::kBindGet: throwReferenceError(kConstWrite, name, vtable->traits());
    case Traits::kBindSet:
    case Traits::kBindGetSet: {
        // An accessor's setter sits at the id after its getter's.
        Atom argv[2] = {object, value};
        vtable->methodBinding(id + 1)->invoke(1, argv);
        return;
    }
    default: return;
    }
}

Atom Toplevel::getPublicProperty(Atom object, String* name) {
    Multiname mn = publicName(core()->internString(name));
    return getProperty(object, &mn, isObject(object) ? objectOf(object)->vtable() : toVTable(object));
}

void Toplevel::setPublicProperty(Atom object, String* name, Atom value) {
    Multiname mn = publicName(core()->internString(name));
    setProperty(object, &mn, value, isObject(object) ? objectOf(object)->vtable() : toVTable(object));
}

bool Toplevel::hasProperty(Atom object, const Multiname* name, VTable* vtable) {
    uintptr_t b = getBinding(vtable != nullptr ? vtable->traits() : nullptr, name);
    uint8_t kind = TraitsBindings::bindingKind(b);
    if (kind != Traits::kBindNone && kind != Traits::kBindUnused) return true;
    if (kind == Traits::kBindUnused || !ZvmObject::isPublicName(name)) return false;
    for (ZvmObject* o = isObject(object) ? objectOf(object) : toPrototype(object); o != nullptr; o = o->getDelegate()) {
        if (o->hasMultinameProperty(name)) return true;
    }
    return false;
}

Atom Toplevel::in(Atom name, Atom object) {
    ZvmObject* start = isObject(object) ? objectOf(object) : toPrototype(object);
    if (atomKind(name) == kIntegerType && atomToInt(name) >= 0 && atomToInt(name) <= 0xFFFFFFFFll) {
        return start != nullptr && start->hasUintProperty(static_cast<uint32_t>(atomToInt(name))) ? kTrueAtom
                                                                                                  : kFalseAtom;
    }
    // A dictionary's object keys are the objects themselves, as its element access takes them.
    if (isObject(name) && core()->isDictionaryLike(object)) {
        return objectOf(object)->hasAtomProperty(name) ? kTrueAtom : kFalseAtom;
    }
    String* key = core()->intern(name);
    Multiname mn = publicName(key);
    Traits* traits = isObject(object) ? objectOf(object)->traits() : toTraits(object);
    if (getBinding(traits, &mn) != 0) return kTrueAtom;
    for (ZvmObject* o = start; o != nullptr; o = o->getDelegate()) {
        if (o->hasAtomProperty(key->toAtom())) return kTrueAtom;
    }
    return kFalseAtom;
}

Atom Toplevel::instanceOf(Atom value, Atom ctor) {
    ZvmObject* right = isObject(ctor) ? objectOf(ctor) : nullptr;
    ZvmObject* prototype = nullptr;
    if (right != nullptr && right->asClassClosure() != nullptr) {
        prototype = right->asClassClosure()->prototypePtr();
    } else if (auto* f = right != nullptr ? dynamic_cast<FunctionObject*>(right) : nullptr) {
        prototype = f->prototypeObject();
    } else if (right == nullptr || right->asMethodClosure() == nullptr) {
        throwTypeErrorId(kCantUseInstanceof);
    }
    if (atomIsNull(value)) return kFalseAtom;
    for (ZvmObject* o = toPrototype(value); o != nullptr; o = o->getDelegate()) {
        if (o == prototype) return kTrueAtom;
    }
    return kFalseAtom;
}

Namespace* Toplevel::getDefaultNamespace() {
    Namespace* ns = core()->defaultXmlNamespace();
    if (ns == nullptr) throwTypeErrorId(kNoDefaultNamespace);
    return ns;
}

Atom Toplevel::coerce(Atom atom, Traits* type) {
    if (type == nullptr) return atom;
    ZvmCore* c = core();
    switch (type->builtinType()) {
    case kBuiltinBoolean: return ZvmCore::booleanAtom(atom);
    case kBuiltinInt: return ZvmCore::intToAtom(c->integer(atom));
    case kBuiltinNumber: return c->numberAtom(atom);
    case kBuiltinObject: return atom == kUndefinedAtom ? kNullAtom : atom;
    case kBuiltinString: {
        if (atomIsNull(atom) || atom == kUndefinedAtom) return kStringType;
        return c->string(atom)->toAtom();
    }
    case kBuiltinUint: return ZvmCore::uintToAtom(static_cast<uint32_t>(c->integer(atom)));
    default: break;
    }
    if (atomIsNull(atom) || atom == kUndefinedAtom) {
        return type->builtinType() == kBuiltinVoid ? kUndefinedAtom : kNullAtom;
    }
    Traits* have = toTraits(atom);
    if (have != nullptr && have->subtypeof(type)) return atom;
    throwTypeError2(kCheckTypeFailed, describe(atom), type->name());
}

Atom Toplevel::callProperty(Atom base, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable) {
    return callPropertyBound(base, name, argc, argv, vtable,
                             getBinding(vtable != nullptr ? vtable->traits() : nullptr, name));
}

Atom Toplevel::callPropertyBound(Atom base, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable,
                                 uintptr_t b) {
    uint32_t id = TraitsBindings::bindingId(b);
    auto callValue = [&](Atom f) -> Atom {
        if (!isObject(f)) throwTypeError(kNotAFunction, core()->newConstantString("value"));
        argv[0] = base;
        return objectOf(f)->call(argc, argv);
    };
    switch (TraitsBindings::bindingKind(b)) {
    case Traits::kBindMethod: argv[0] = base; return vtable->methodBinding(id)->invoke(argc, argv);
    case Traits::kBindVar:
    case Traits::kBindConst: return callValue(objectOf(base)->getSlotAtom(id));
    case Traits::kBindGet:
    case Traits::kBindGetSet: {
        Atom self[1] = {base};
        return callValue(vtable->methodBinding(id)->invoke(0, self));
    }
    case Traits::kBindSet: throwReferenceError(kWriteOnly, name, vtable->traits());
    default: break;
    }
    if (isObject(base)) return objectOf(base)->callProperty(name, argc, argv);
    if (atomIsNull(base) || base == kUndefinedAtom) toPrototype(base);
    Atom f = ZvmObject::isPublicName(name) ? getPrimitiveProperty(base, name) : kUndefinedAtom;
    if (!isObject(f)) throwTypeError(kNotAFunction, name->name());
    argv[0] = base;
    return objectOf(f)->call(argc, argv);
}

Atom Toplevel::constructProperty(Atom base, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable) {
    uintptr_t b = getBinding(vtable != nullptr ? vtable->traits() : nullptr, name);
    uint32_t id = TraitsBindings::bindingId(b);
    ZvmCore* c = core();
    switch (TraitsBindings::bindingKind(b)) {
    case Traits::kBindMethod: throwTypeError(kMethodNotConstructor, name->name());
    case Traits::kBindVar:
    case Traits::kBindConst: {
        Atom value = objectOf(base)->getSlotAtom(id);
        if (!isObject(value)) throwTypeError(kNotConstructor, name->name());
        Traits* t = objectOf(value)->traits();
        bool constructible = t != nullptr && (t->subtypeof(c->builtinTraits(kBuiltinClass)) ||
                                              t->subtypeof(c->builtinTraits(kBuiltinFunction)));
        if (!constructible && !c->currentBugCompatibility().has(kConstructAnySlotCompat)) {
            throwTypeError(kNotConstructor, name->name());
        }
        return objectOf(value)->construct(argc, argv);
    }
    case Traits::kBindGet:
    case Traits::kBindGetSet: {
        Atom self[1] = {base};
        Atom value = vtable->methodBinding(id)->invoke(0, self);
        if (isObject(value)) return objectOf(value)->construct(argc, argv);
        break;
    }
    case Traits::kBindSet: throwReferenceError(kWriteOnly, name, vtable->traits());
    default: {
        ZvmObject* receiver = isObject(base) ? objectOf(base) : toPrototype(base);
        if (receiver == nullptr) break;
        argv[0] = receiver->toAtom();
        Atom value = receiver->getMultinameProperty(name);
        if (isObject(value)) return objectOf(value)->construct(argc, argv);
        break;
    }
    }
    throwTypeError(kNotAConstructor, name->name());
}
