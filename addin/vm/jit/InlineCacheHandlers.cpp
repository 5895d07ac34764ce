// The handlers behind the cache records: the miss handlers that resolve a binding and specialise
// the record, the specialised handlers chosen by the receiver's kind and the binding, and the
// generic ones. Script errors unwind by longjmp: nothing here keeps an object with a destructor
// across a call that may throw.
#include "vm/core/MethodBinding.h"
#include "vm/core/Multiname.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/MethodClosure.h"
#include "vm/jit/InlineCache.h"
#include "vm/memory/GC.h"

#include <iterator>

namespace inline_cache {
namespace {

constexpr int32_t kNotAFunction = 1006;

ZvmObject* objectOf(Atom a) { return static_cast<ZvmObject*>(atomPtr(a)); }
bool isObject(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }
uint8_t* slotAt(Atom receiver, uintptr_t offset) { return static_cast<uint8_t*>(atomPtr(receiver)) + offset; }
MethodBinding* bindingIn(const PropertyCacheWords* c) { return reinterpret_cast<MethodBinding*>(c->data); }

// The hit tests: an object whose VTable is the key, or a primitive of the key's tag. A null
// String or Namespace has the tag of its kind but is never a receiver of the kind's methods.
bool objectHit(const PropertyCacheWords* c, Atom receiver) {
    return isObject(receiver) && reinterpret_cast<uintptr_t>(objectOf(receiver)->vtable()) == c->key();
}
bool primitiveHit(const PropertyCacheWords* c, Atom receiver) {
    return atomKind(receiver) == c->key() && !atomIsNull(receiver);
}

[[noreturn]] void notAFunction(MethodBinding* env) {
    Toplevel* toplevel = env->toplevel();
    toplevel->throwTypeError(kNotAFunction, toplevel->core()->newConstantString("value"));
}

template <class Record>
void install(Record* c, typename Record::Handler h) {
    c->handler = reinterpret_cast<void*>(h);
}

// ---- call
Atom callGeneric(PropertyCallCache* c, Atom receiver, int32_t argc, Atom* argv, MethodBinding* env) {
    // Never pinned to the slow path: the next run resolves again.
    install(c, &callMiss);
    Toplevel* toplevel = env->toplevel();
    return toplevel->callProperty(receiver, c->name, argc, argv, toplevel->toVTable(receiver));
}

Atom callValue(Atom f, Atom receiver, int32_t argc, Atom* argv, MethodBinding* env) {
    if (!isObject(f)) notAFunction(env);
    argv[0] = receiver;
    return objectOf(f)->call(argc, argv);
}

Atom callSlotAtom(PropertyCallCache* c, Atom receiver, int32_t argc, Atom* argv, MethodBinding* env) {
    if (!objectHit(c, receiver)) return callMiss(c, receiver, argc, argv, env);
    return callValue(*reinterpret_cast<Atom*>(slotAt(receiver, c->data)), receiver, argc, argv, env);
}

Atom callSlotObject(PropertyCallCache* c, Atom receiver, int32_t argc, Atom* argv, MethodBinding* env) {
    if (!objectHit(c, receiver)) return callMiss(c, receiver, argc, argv, env);
    auto* object = *reinterpret_cast<ZvmObject**>(slotAt(receiver, c->data));
    if (object == nullptr) notAFunction(env);
    argv[0] = receiver;
    return object->call(argc, argv);
}

Atom callDynamic(PropertyCallCache* c, Atom receiver, int32_t argc, Atom* argv, MethodBinding* env) {
    if (!objectHit(c, receiver)) return callMiss(c, receiver, argc, argv, env);
    argv[0] = receiver;
    return objectOf(receiver)->callProperty(c->name, argc, argv);
}

Atom callMethod(PropertyCallCache* c, Atom receiver, int32_t argc, Atom* argv, MethodBinding* env) {
    if (!objectHit(c, receiver)) return callMiss(c, receiver, argc, argv, env);
    argv[0] = receiver;
    return bindingIn(c)->invoke(argc, argv);
}

// A property of a primitive's class prototype: the engine's own lookup, so that the result and
// its errors are the interpreter's.
Atom callPrimitiveDynamic(PropertyCallCache* c, Atom receiver, int32_t argc, Atom* argv, MethodBinding* env) {
    if (!primitiveHit(c, receiver)) return callMiss(c, receiver, argc, argv, env);
    Toplevel* toplevel = env->toplevel();
    return toplevel->callProperty(receiver, c->name, argc, argv, toplevel->toVTable(receiver));
}

Atom callPrimitiveMethod(PropertyCallCache* c, Atom receiver, int32_t argc, Atom* argv, MethodBinding* env) {
    if (!primitiveHit(c, receiver)) return callMiss(c, receiver, argc, argv, env);
    argv[0] = receiver;
    return bindingIn(c)->invoke(argc, argv);
}

// ---- get
Atom getGeneric(PropertyGetCache* c, MethodBinding* env, Atom receiver) {
    install(c, &getMiss);
    Toplevel* toplevel = env->toplevel();
    return toplevel->getProperty(receiver, c->name, toplevel->toVTable(receiver));
}

// clang-format off
#define ZVM_GET_SLOT(Name, Expression)                                          \
    Atom Name(PropertyGetCache* c, MethodBinding* env, Atom receiver) {         \
        if (!objectHit(c, receiver)) return getMiss(c, env, receiver);          \
        const uint8_t* at = slotAt(receiver, c->data);                          \
        static_cast<void>(at);                                                  \
        return Expression;                                                      \
    }
ZVM_GET_SLOT(getSlotAtom, *reinterpret_cast<const Atom*>(at))
ZVM_GET_SLOT(getSlotString, *reinterpret_cast<const uintptr_t*>(at) | kStringType)
ZVM_GET_SLOT(getSlotNamespace, *reinterpret_cast<const uintptr_t*>(at) | kNamespaceType)
ZVM_GET_SLOT(getSlotObject, *reinterpret_cast<const uintptr_t*>(at) | kObjectType)
ZVM_GET_SLOT(getSlotInt, ZvmCore::intToAtom(*reinterpret_cast<const int32_t*>(at)))
ZVM_GET_SLOT(getSlotUint, ZvmCore::uintToAtom(*reinterpret_cast<const uint32_t*>(at)))
ZVM_GET_SLOT(getSlotBoolean, *reinterpret_cast<const int32_t*>(at) != 0 ? kTrueAtom : kFalseAtom)
ZVM_GET_SLOT(getSlotNumber, env->core()->doubleToAtom(*reinterpret_cast<const double*>(at)))
#undef ZVM_GET_SLOT
// clang-format on

Atom getDynamic(PropertyGetCache* c, MethodBinding* env, Atom receiver) {
    if (!objectHit(c, receiver)) return getMiss(c, env, receiver);
    return objectOf(receiver)->getMultinameProperty(c->name);
}

Atom getMethodClosure(PropertyGetCache* c, MethodBinding* env, Atom receiver) {
    if (!objectHit(c, receiver)) return getMiss(c, env, receiver);
    return MethodClosure::create(env->toplevel(), bindingIn(c), receiver)->toAtom();
}

Atom getGetter(PropertyGetCache* c, MethodBinding* env, Atom receiver) {
    if (!objectHit(c, receiver)) return getMiss(c, env, receiver);
    Atom argv[1] = {receiver};
    return bindingIn(c)->invoke(0, argv);
}

Atom getPrimitiveGetter(PropertyGetCache* c, MethodBinding* env, Atom receiver) {
    if (!primitiveHit(c, receiver)) return getMiss(c, env, receiver);
    Atom argv[1] = {receiver};
    return bindingIn(c)->invoke(0, argv);
}

// ---- set
void setGeneric(PropertySetCache* c, Atom receiver, Atom value, MethodBinding* env) {
    install(c, &setMiss);
    Toplevel* toplevel = env->toplevel();
    toplevel->setProperty(receiver, c->name, value, toplevel->toVTable(receiver));
}

// clang-format off
void setSlotAny(PropertySetCache* c, Atom receiver, Atom value, MethodBinding* env) {
    if (!objectHit(c, receiver)) return setMiss(c, receiver, value, env);
    ZvmObject* object = objectOf(receiver);
    ZvmCore::atomWriteBarrier(zvm::GC::GetGC(object), object, reinterpret_cast<Atom*>(slotAt(receiver, c->data)), value);
}
// clang-format on

void setSlotObjectAtom(PropertySetCache* c, Atom receiver, Atom value, MethodBinding* env) {
    if (!objectHit(c, receiver)) return setMiss(c, receiver, value, env);
    if (value == kUndefinedAtom) value = kNullAtom;
    ZvmCore::atomWriteBarrier(static_cast<zvm::GC*>(c->slotTypeOrGC), objectOf(receiver),
                              reinterpret_cast<Atom*>(slotAt(receiver, c->data)), value);
}

void setSlotInstance(PropertySetCache* c, Atom receiver, Atom value, MethodBinding* env) {
    if (!objectHit(c, receiver)) return setMiss(c, receiver, value, env);
    const bool fits = value <= kUndefinedAtom ||
                      (isObject(value) && objectOf(value)->traits()->subtypeof(static_cast<Traits*>(c->slotTypeOrGC)));
    if (!fits) {
        // The engine's own coercion raises the TypeError, with the interpreter's message.
        Toplevel* toplevel = env->toplevel();
        return toplevel->setProperty(receiver, c->name, value, toplevel->toVTable(receiver));
    }
    ZvmObject* object = objectOf(receiver);
    const void* pointer = value <= kUndefinedAtom ? nullptr : atomPtr(value);
    zvm::GC::GetGC(object)->writeBarrierRC(object, reinterpret_cast<void**>(slotAt(receiver, c->data)), pointer);
}

void setSlotInt(PropertySetCache* c, Atom receiver, Atom value, MethodBinding* env) {
    if (!objectHit(c, receiver)) return setMiss(c, receiver, value, env);
    // The conversion may run script code (valueOf) before the store.
    const int32_t v = env->core()->integer(value);
    *reinterpret_cast<int32_t*>(slotAt(receiver, c->data)) = v;
}

void setSlotBoolean(PropertySetCache* c, Atom receiver, Atom value, MethodBinding* env) {
    if (!objectHit(c, receiver)) return setMiss(c, receiver, value, env);
    *reinterpret_cast<int32_t*>(slotAt(receiver, c->data)) = ZvmCore::boolean(value) ? 1 : 0;
}

void setSlotNumber(PropertySetCache* c, Atom receiver, Atom value, MethodBinding* env) {
    if (!objectHit(c, receiver)) return setMiss(c, receiver, value, env);
    const double v = env->core()->number(value);
    *reinterpret_cast<double*>(slotAt(receiver, c->data)) = v;
}

void setDynamic(PropertySetCache* c, Atom receiver, Atom value, MethodBinding* env) {
    if (!objectHit(c, receiver)) return setMiss(c, receiver, value, env);
    objectOf(receiver)->setMultinameProperty(c->name, value);
}

void setSetter(PropertySetCache* c, Atom receiver, Atom value, MethodBinding* env) {
    if (!objectHit(c, receiver)) return setMiss(c, receiver, value, env);
    Atom argv[2] = {receiver, value};
    bindingIn(c)->invoke(1, argv);
}

// ---- resolution
struct Resolved {
    VTable* vtable;
    uint8_t kind;
    uint32_t id;
    const TraitsBindings::SlotInfo* slot;  // slot kinds only
};

Resolved resolve(const PropertyCacheWords* c, MethodBinding* env, Atom receiver) {
    Toplevel* toplevel = env->toplevel();
    // Null and undefined raise their TypeErrors here.
    VTable* vtable = toplevel->toVTable(receiver);
    Traits* traits = vtable->traits();
    uintptr_t b = toplevel->getBindingInternal(traits, c->name);
    Resolved r{vtable, TraitsBindings::bindingKind(b), TraitsBindings::bindingId(b), nullptr};
    if (r.kind == Traits::kBindVar || r.kind == Traits::kBindConst) {
        TraitsBindings* tb = traits->getTraitsBindings();
        if (tb != nullptr && r.id < tb->slotCount() && tb->slot(r.id).placed()) r.slot = &tb->slot(r.id);
    }
    return r;
}

// Sets the key and data of an object receiver's slot record; false when the slot is not placed.
bool specialiseSlot(PropertyCacheWords* c, const Resolved& r) {
    if (r.slot == nullptr) return false;
    c->data = r.slot->offset();
    return true;
}

}  // namespace

// clang-format off
Atom callMiss(PropertyCallCache* c, Atom receiver, int32_t argc, Atom* argv, MethodBinding* env) {
    const Resolved r = resolve(c, env, receiver);
    PropertyCallCache::Handler h = &callGeneric;
    if (isObject(receiver)) {
        c->setKey(reinterpret_cast<uintptr_t>(r.vtable));
        if (r.kind == Traits::kBindVar || r.kind == Traits::kBindConst) {
            if (specialiseSlot(c, r)) {
                const uint8_t s = r.slot->storage();
                h = s == Traits::kStoreAtom ? &callSlotAtom : s == Traits::kStoreObject ? &callSlotObject : &callGeneric;
            }
        } else if (r.kind == Traits::kBindNone) {
            h = &callDynamic;
        } else if (r.kind == Traits::kBindMethod) {
            c->data = reinterpret_cast<uintptr_t>(r.vtable->methodBinding(r.id));
            h = &callMethod;
        }
    } else {
        c->setKey(atomKind(receiver));
        if (r.kind == Traits::kBindNone) {
            h = &callPrimitiveDynamic;
        } else if (r.kind == Traits::kBindMethod) {
            c->data = reinterpret_cast<uintptr_t>(r.vtable->methodBinding(r.id));
            h = &callPrimitiveMethod;
        }
    }
    install(c, h);
    return h(c, receiver, argc, argv, env);
}
// clang-format on

Atom getMiss(PropertyGetCache* c, MethodBinding* env, Atom receiver) {
    const Resolved r = resolve(c, env, receiver);
    PropertyGetCache::Handler h = &getGeneric;
    const bool accessor = r.kind == Traits::kBindGet || r.kind == Traits::kBindGetSet;
    if (accessor || r.kind == Traits::kBindMethod) c->data = reinterpret_cast<uintptr_t>(r.vtable->methodBinding(r.id));
    if (isObject(receiver)) {
        c->setKey(reinterpret_cast<uintptr_t>(r.vtable));
        if (r.kind == Traits::kBindVar || r.kind == Traits::kBindConst) {
            if (specialiseSlot(c, r)) {
                static constexpr PropertyGetCache::Handler kByStorage[] = {
                    &getSlotAtom, &getSlotString, &getSlotNamespace, &getSlotObject,
                    &getSlotInt,  &getSlotUint,   &getSlotBoolean,   &getSlotNumber,
                };
                const uint8_t s = r.slot->storage();
                h = s < std::size(kByStorage) ? kByStorage[s] : &getGeneric;
            }
        } else if (r.kind == Traits::kBindNone) {
            h = &getDynamic;
        } else if (r.kind == Traits::kBindMethod) {
            // A public name on an XML value reads its children, not the method.
            ZvmObject* object = objectOf(receiver);
            const uint32_t xml = 1u << kBuiltinXML | 1u << kBuiltinXMLList;
            const bool isXml = (1u << object->traits()->builtinType() & xml) != 0;
            h = isXml && ZvmObject::isPublicName(c->name) ? &getDynamic : &getMethodClosure;
        } else if (accessor) {
            h = &getGetter;
        }
    } else {
        c->setKey(atomKind(receiver));
        if (r.kind == Traits::kBindGet) h = &getPrimitiveGetter;
    }
    install(c, h);
    return h(c, env, receiver);
}

// clang-format off
void setMiss(PropertySetCache* c, Atom receiver, Atom value, MethodBinding* env) {
    const Resolved r = resolve(c, env, receiver);
    PropertySetCache::Handler h = &setGeneric;
    if (isObject(receiver)) {
        c->setKey(reinterpret_cast<uintptr_t>(r.vtable));
        if (r.kind == Traits::kBindVar && specialiseSlot(c, r)) {
            Traits* type = r.slot->type;
            switch (r.slot->storage()) {
                case Traits::kStoreAtom:
                    // Other declared types of an atom slot keep the engine's coercion.
                    if (type == nullptr) {
                        h = &setSlotAny;
                    } else if (type->builtinType() == kBuiltinObject) {
                        c->slotTypeOrGC = zvm::GC::GetGC(objectOf(receiver));
                        h = &setSlotObjectAtom;
                    }
                    break;
                case Traits::kStoreObject:
                    if (type != nullptr) {
                        c->slotTypeOrGC = type;
                        h = &setSlotInstance;
                    }
                    break;
                case Traits::kStoreInt:
                case Traits::kStoreUint: h = &setSlotInt; break;
                case Traits::kStoreBool: h = &setSlotBoolean; break;
                case Traits::kStoreDouble: h = &setSlotNumber; break;
                default: break;
            }
        } else if (r.kind == Traits::kBindNone) {
            h = &setDynamic;
        } else if (r.kind == Traits::kBindSet || r.kind == Traits::kBindGetSet) {
            c->data = reinterpret_cast<uintptr_t>(r.vtable->methodBinding(r.id + 1));
            h = &setSetter;
        }
    } else {
        c->setKey(atomKind(receiver));
    }
    install(c, h);
    h(c, receiver, value, env);
}
// clang-format on

}  // namespace inline_cache
