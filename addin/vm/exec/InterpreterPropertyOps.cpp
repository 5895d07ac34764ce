#include "vm/exec/InterpreterPropertyOps.h"

#include <cstring>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ExceptionHandlerTable.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/ScriptLookupHit.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/XmlOperatorHooks.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/FunctionObject.h"
#include "vm/exec/ExecErrorIds.h"
#include "vm/exec/InterpreterFields.h"
#include "vm/exec/InterpreterValueOps.h"
#include "vm/exec/RuntimeHelpers.h"

namespace {

bool isObject(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }
ZvmObject* objectOf(Atom a) { return static_cast<ZvmObject*>(atomPtr(a)); }
bool isNullish(Atom a) { return atomIsNull(a) || a == kUndefinedAtom; }

const Multiname& poolName(InterpreterFrame& f, uint32_t index) {
    ZVM_INTERP_CHECK(index < f.pool->multinameCount(), "multiname index");
    return f.pool->precomputedMultinames()->at(index);
}

// An index name: an integer atom from 0 to 2^32 - 1.
bool isIndexName(Atom name) {
    return atomKind(name) == kIntegerType && atomToInt(name) >= 0 && atomToInt(name) <= 0xFFFFFFFFll;
}

// The fast paths of a run-time name without a run-time namespace, decided on the operands before
// the name is resolved: an index on an object, or an object key on a dictionary.
enum class FastKey { kNone, kIndex, kDictionary };

// Inline in each caller: every element access of a loop asks.
[[gnu::always_inline]] inline FastKey fastKey(InterpreterFrame& f, const Multiname& entry, Atom obj, Atom name) {
    if (!entry.isRuntimeName() || entry.isRuntimeNamespace()) return FastKey::kNone;
    if (isObject(obj) && isIndexName(name)) return FastKey::kIndex;
    if (isObject(name) && f.core->isDictionaryLike(obj)) return FastKey::kDictionary;
    return FastKey::kNone;
}

uint32_t indexOf(Atom name) { return static_cast<uint32_t>(atomToInt(name)); }

bool hasRuntimeParts(const Multiname& entry) { return entry.isRuntimeName() || entry.isRuntimeNamespace(); }

// The miss of poolBinding: the toplevel's answer, remembered where it can be.
[[gnu::noinline]] uintptr_t poolBindingMiss(InterpreterFrame& f, NameBindingCache& cache, const Multiname& entry,
                                            Traits* traits) {
    zvm::GC* gc = f.core->gc();
    const uint32_t sweep = gc->sweeps();
    uintptr_t binding = f.toplevel->getBinding(traits, &entry);
    if (traits != nullptr && traits->isResolved() && !gc->isSweeping()) {
        // Entries of an earlier sweep count are dropped; live ones move one way down, the oldest out.
        const bool live = cache.sweep == sweep;
        for (int way = NameBindingCache::kWays - 1; way > 0; --way) {
            cache.traits[way] = live ? cache.traits[way - 1] : nullptr;
            cache.binding[way] = live ? cache.binding[way - 1] : 0;
            cache.slotType[way] = live ? cache.slotType[way - 1] : nullptr;
            cache.slotOffset[way] = live ? cache.slotOffset[way - 1] : 0;
            cache.slotStorage[way] = live ? cache.slotStorage[way - 1] : 0;
        }
        cache.traits[0] = traits;
        cache.binding[0] = binding;
        cache.slotType[0] = nullptr;
        cache.slotOffset[0] = 0;
        cache.slotStorage[0] = 0;
        const uint8_t kind = TraitsBindings::bindingKind(binding);
        if (kind == Traits::kBindVar || kind == Traits::kBindConst) {
            TraitsBindings* tb = traits->getTraitsBindings();
            cache.slotOffset[0] = tb->slotOffset(TraitsBindings::bindingId(binding));
            cache.slotStorage[0] = tb->slotStorage(TraitsBindings::bindingId(binding));
            cache.slotType[0] = tb->slotType(TraitsBindings::bindingId(binding));
        }
        cache.sweep = sweep;
    }
    return binding;
}

// The binding of the pool's name `index` (without run-time parts) on the vtable's type, as
// Toplevel::getBinding gives it, remembered for the name's last resolved types: a loop reads
// the same fields of objects of the same classes over and over. A slot's place comes with it
// (offset 0 where the binding is no slot or was not remembered). The hit is inline in each access.
[[gnu::always_inline]] inline uintptr_t poolBinding(InterpreterFrame& f, uint32_t index, const Multiname& entry,
                                                    VTable* vtable, InterpreterFields::SlotPlace* slot = nullptr) {
    Traits* traits = vtable != nullptr ? vtable->traits() : nullptr;
    NameBindingCache& cache = f.pool->precomputedMultinames()->bindingCache(index);
    uintptr_t binding;
    if (InterpreterFields::cachedBinding(f, cache, traits, &binding, slot)) return binding;
    return poolBindingMiss(f, cache, entry, traits);
}

// The vtable of a property access's object: an object's own inline, the toplevel's answer
// (a primitive's class, or the error of null and undefined) otherwise.
[[gnu::always_inline]] inline VTable* vtableOf(InterpreterFrame& f, Atom obj) {
    return isObject(obj) ? objectOf(obj)->vtable() : f.toplevel->toVTable(obj);
}

// The receiver of a super access, coerced to the declaring type's base.
Atom superReceiver(InterpreterFrame& f, Atom receiver) {
    if (isNullish(receiver)) f.binding->throwNullOrUndefined(receiver);
    Traits* declarer = f.method->declaringTraits();
    Traits* base = declarer != nullptr ? declarer->base() : nullptr;
    return InterpreterValueOps::coerceTo(f, receiver, base);
}

// Resolves the name whose run-time parts end at top and answers the slot below them: the object
// (or receiver) of the instruction.
Atom* objectBelowName(InterpreterFrame& f, uint32_t index, Atom* top, const Multiname** name) {
    uint32_t used = 0;
    *name = InterpreterPropertyOps::resolveName(f, index, top, &used);
    Atom* object = top - used;
    f.checkDepth(object, 1);
    return object;
}

}  // namespace

const Multiname* InterpreterPropertyOps::resolveName(InterpreterFrame& f, uint32_t index, Atom* partsTop,
                                                     uint32_t* consumed) {
    const Multiname& entry = poolName(f, index);
    *consumed = 0;
    if (!entry.isRuntimeName() && !entry.isRuntimeNamespace()) return &entry;
    f.scratch = entry;
    Atom* top = partsTop;
    if (entry.isRuntimeName()) {
        f.checkDepth(top, 1);
        Atom name = *top--;
        ++*consumed;
        ZvmObject* qname = f.core->atomToQName(name);
        XmlOperatorHooks::ReadQName readQName = XmlOperatorHooks::readQName();
        if (qname != nullptr && readQName != nullptr) {
            readQName(qname, &f.scratch);
            if (entry.isAttribute()) f.scratch.setFlags(f.scratch.flags() | kMultinameAttribute);
            if (entry.isRuntimeNamespace()) {
                // The QName brings its own namespace: the operand is dropped.
                --top;
                ++*consumed;
            }
            return &f.scratch;
        }
        f.scratch.setName(f.core->intern(name));
        f.scratch.setFlags(f.scratch.flags() & ~kMultinameRuntimeName);
    }
    if (f.scratch.isRuntimeNamespace()) {
        f.checkDepth(top, 1);
        Atom ns = *top--;
        ++*consumed;
        f.scratch.setNamespace(f.binding->internRuntimeNamespace(ns));
        f.scratch.setFlags(f.scratch.flags() & ~(kMultinameRuntimeNamespace | kMultinameHasNamespaceSet));
    }
    return &f.scratch;
}

Atom* InterpreterPropertyOps::getProperty(InterpreterFrame& f, uint32_t index, Atom* sp) {
    const Multiname& entry = poolName(f, index);
    f.checkDepth(sp, 1);
    switch (entry.isRuntimeName() ? fastKey(f, entry, sp[-1], sp[0]) : FastKey::kNone) {
    case FastKey::kIndex: sp[-1] = objectOf(sp[-1])->getUintProperty(indexOf(sp[0])); return sp - 1;
    case FastKey::kDictionary: sp[-1] = objectOf(sp[-1])->getAtomProperty(sp[0]); return sp - 1;
    case FastKey::kNone: break;
    }
    if (!hasRuntimeParts(entry)) {
        Atom obj = *sp;
        VTable* vtable = vtableOf(f, obj);
        InterpreterFields::SlotPlace slot;
        const uintptr_t binding = poolBinding(f, index, entry, vtable, &slot);
        // A field of an object of a type seen here before: read where that type keeps it.
        *sp = slot.offset != 0 && isObject(obj) ? InterpreterFields::readSlot(objectOf(obj), slot)
                                                : f.toplevel->getPropertyBound(obj, &entry, vtable, binding);
        return sp;
    }
    const Multiname* name = nullptr;
    sp = objectBelowName(f, index, sp, &name);
    Atom obj = *sp;
    *sp = f.toplevel->getProperty(obj, name, f.toplevel->toVTable(obj));
    return sp;
}

Atom* InterpreterPropertyOps::setProperty(InterpreterFrame& f, uint32_t index, Atom* sp, bool init) {
    const Multiname& entry = poolName(f, index);
    f.checkDepth(sp, 2);
    Atom value = sp[0];
    switch (!init && entry.isRuntimeName() ? (f.checkDepth(sp, 3), fastKey(f, entry, sp[-2], sp[-1]))
                                           : FastKey::kNone) {
    case FastKey::kIndex: objectOf(sp[-2])->setUintProperty(indexOf(sp[-1]), value); return sp - 3;
    case FastKey::kDictionary: objectOf(sp[-2])->setAtomProperty(sp[-1], value); return sp - 3;
    case FastKey::kNone: break;
    }
    if (!init && !hasRuntimeParts(entry)) {
        f.checkDepth(sp, 2);
        Atom obj = sp[-1];
        VTable* vtable = vtableOf(f, obj);
        InterpreterFields::SlotPlace slot;
        const uintptr_t binding = poolBinding(f, index, entry, vtable, &slot);
        // A variable of an object of a type seen here before (constants are never written here).
        if (slot.offset != 0 && isObject(obj) && TraitsBindings::bindingKind(binding) == Traits::kBindVar &&
            InterpreterFields::writeSlot(objectOf(obj), slot, value))
            return sp - 2;
        f.toplevel->setPropertyBound(obj, &entry, value, vtable, binding);
        return sp - 2;
    }
    const Multiname* name = nullptr;
    sp = objectBelowName(f, index, sp - 1, &name);
    Atom obj = *sp;
    if (init) {
        f.binding->initProperty(obj, name, value, f.toplevel->toVTable(obj));
    } else {
        f.toplevel->setProperty(obj, name, value, f.toplevel->toVTable(obj));
    }
    return sp - 1;
}

Atom* InterpreterPropertyOps::deleteProperty(InterpreterFrame& f, uint32_t index, Atom* sp) {
    const Multiname& entry = poolName(f, index);
    f.checkDepth(sp, 1);
    switch (entry.isRuntimeName() ? fastKey(f, entry, sp[-1], sp[0]) : FastKey::kNone) {
    case FastKey::kIndex:
        sp[-1] = objectOf(sp[-1])->delUintProperty(indexOf(sp[0])) ? kTrueAtom : kFalseAtom;
        return sp - 1;
    case FastKey::kDictionary:
        sp[-1] = objectOf(sp[-1])->deleteAtomProperty(sp[0]) ? kTrueAtom : kFalseAtom;
        return sp - 1;
    case FastKey::kNone: break;
    }
    if (entry.isRuntimeName() && f.core->atomToXMLList(sp[0]) != nullptr) {
        f.toplevel->throwTypeErrorId(execerror::kDeleteXmlListName);
    }
    const Multiname* name = nullptr;
    sp = objectBelowName(f, index, sp, &name);
    *sp = f.binding->deleteProperty(*sp, name);
    return sp;
}

Atom* InterpreterPropertyOps::getDescendants(InterpreterFrame& f, uint32_t index, Atom* sp) {
    const Multiname* name = nullptr;
    sp = objectBelowName(f, index, sp, &name);
    *sp = f.binding->getDescendants(*sp, name);
    return sp;
}

Atom* InterpreterPropertyOps::getSuper(InterpreterFrame& f, uint32_t index, Atom* sp) {
    const Multiname* name = nullptr;
    sp = objectBelowName(f, index, sp, &name);
    Atom receiver = superReceiver(f, *sp);
    *sp = f.binding->getSuper(receiver, name);
    return sp;
}

Atom* InterpreterPropertyOps::setSuper(InterpreterFrame& f, uint32_t index, Atom* sp) {
    f.checkDepth(sp, 2);
    Atom value = sp[0];
    const Multiname* name = nullptr;
    sp = objectBelowName(f, index, sp - 1, &name);
    Atom receiver = superReceiver(f, *sp);
    f.binding->setSuper(receiver, name, value);
    return sp - 1;
}

Atom* InterpreterPropertyOps::callSuper(InterpreterFrame& f, uint32_t index, uint32_t argc, Atom* sp, bool keepResult) {
    f.checkDepth(sp, argc + 1);
    Atom* argv = sp - argc;
    const Multiname* name = nullptr;
    Atom* receiverSlot = objectBelowName(f, index, argv, &name);
    Atom receiver = superReceiver(f, *receiverSlot);
    argv[0] = receiver;
    Atom result = f.binding->callSuper(name, static_cast<int32_t>(argc), argv);
    if (!keepResult) return receiverSlot - 1;
    *receiverSlot = result;
    return receiverSlot;
}

Atom* InterpreterPropertyOps::constructSuper(InterpreterFrame& f, uint32_t argc, Atom* sp) {
    f.checkDepth(sp, argc + 1);
    Atom* argv = sp - argc;
    if (isNullish(argv[0])) f.binding->throwNullOrUndefined(argv[0]);
    VTable* vtable = f.binding->vtable();
    VTable* base = vtable != nullptr ? vtable->base() : nullptr;
    MethodBinding* init = base != nullptr ? base->init() : nullptr;
    if (init != nullptr) init->invoke(static_cast<int32_t>(argc), argv);
    return argv - 1;
}

Atom* InterpreterPropertyOps::callProperty(InterpreterFrame& f, uint32_t index, uint32_t argc, Atom* sp, bool lex,
                                           bool keepResult) {
    f.checkDepth(sp, argc + 1);
    Atom* argv = sp - argc;
    const Multiname& entry = poolName(f, index);
    if (!lex && !hasRuntimeParts(entry)) {
        Atom obj = argv[0];
        VTable* vtable = vtableOf(f, obj);
        InterpreterFields::SlotPlace slot;
        const uintptr_t binding = poolBinding(f, index, entry, vtable, &slot);
        // A method is invoked from the vtable, and a function in a field of a type seen here
        // before (a global function in its script's slot) called from where that type keeps it;
        // anything else takes the bound call.
        Atom fn = slot.offset != 0 && isObject(obj) ? InterpreterFields::readSlot(objectOf(obj), slot) : kUndefinedAtom;
        Atom result;
        if (isObject(fn)) {
            result = objectOf(fn)->call(static_cast<int32_t>(argc), argv);
        } else if (TraitsBindings::bindingKind(binding) == Traits::kBindMethod) {
            MethodBinding* method = vtable->methodBinding(TraitsBindings::bindingId(binding));
            result = method->invoke(static_cast<int32_t>(argc), argv);
        } else {
            result = f.toplevel->callPropertyBound(obj, &entry, static_cast<int32_t>(argc), argv, vtable, binding);
        }
        if (!keepResult) return argv - 1;
        *argv = result;
        return argv;
    }
    const Multiname* name = nullptr;
    Atom* objSlot = objectBelowName(f, index, argv, &name);
    Atom obj = *objSlot;
    VTable* vtable = f.toplevel->toVTable(obj);
    Atom result;
    if (lex) {
        // The function found by name runs with a null receiver (the global object stands in).
        Atom fn = f.toplevel->getProperty(obj, name, vtable);
        if (!isObject(fn)) throwNotAFunction(f.toplevel);
        argv[0] = kNullAtom;
        result = objectOf(fn)->call(static_cast<int32_t>(argc), argv);
    } else {
        argv[0] = obj;
        result = f.toplevel->callProperty(obj, name, static_cast<int32_t>(argc), argv, vtable);
    }
    if (!keepResult) return objSlot - 1;
    *objSlot = result;
    return objSlot;
}

Atom* InterpreterPropertyOps::constructProperty(InterpreterFrame& f, uint32_t index, uint32_t argc, Atom* sp) {
    f.checkDepth(sp, argc + 1);
    Atom* argv = sp - argc;
    const Multiname* name = nullptr;
    Atom* objSlot = objectBelowName(f, index, argv, &name);
    Atom obj = *objSlot;
    VTable* vtable = f.toplevel->toVTable(obj);
    argv[0] = obj;
    *objSlot = f.toplevel->constructProperty(obj, name, static_cast<int32_t>(argc), argv, vtable);
    return objSlot;
}

Atom* InterpreterPropertyOps::call(InterpreterFrame& f, uint32_t argc, Atom* sp) {
    f.checkDepth(sp, argc + 2);
    Atom* argv = sp - argc;
    Atom fn = argv[-1];
    if (!isObject(fn)) throwNotAFunction(f.toplevel);
    argv[-1] = objectOf(fn)->call(static_cast<int32_t>(argc), argv);
    return argv - 1;
}

Atom* InterpreterPropertyOps::construct(InterpreterFrame& f, uint32_t argc, Atom* sp) {
    f.checkDepth(sp, argc + 1);
    Atom* argv = sp - argc;
    Atom ctor = argv[0];
    if (!isObject(ctor)) f.toplevel->throwTypeErrorId(execerror::kNotAConstructor);
    argv[0] = objectOf(ctor)->construct(static_cast<int32_t>(argc), argv);
    return argv;
}

Atom* InterpreterPropertyOps::callMethod(InterpreterFrame& f, uint32_t index, uint32_t argc, Atom* sp) {
    f.checkDepth(sp, argc + 1);
    Atom* argv = sp - argc;
    VTable* vtable = f.toplevel->toVTable(argv[0]);
    ZVM_INTERP_CHECK(index >= 1 && index - 1 < vtable->methodCount(), "method table index");
    MethodBinding* target = vtable->methodBinding(index - 1);
    argv[0] = target->invoke(static_cast<int32_t>(argc), argv);
    return argv;
}

Atom* InterpreterPropertyOps::callStatic(InterpreterFrame& f, uint32_t index, uint32_t argc, Atom* sp) {
    f.checkDepth(sp, argc + 1);
    Atom* argv = sp - argc;
    if (isNullish(argv[0])) f.binding->throwNullOrUndefined(argv[0]);
    AbcScope* scope = f.binding->abcScope();
    ZVM_INTERP_CHECK(index < scope->methodCount() && index < f.pool->methods().length(), "method index");
    MethodBinding* target = scope->methodEnv(index);
    MethodInfo* method = f.pool->methods().get(index);
    if (target == nullptr) {
        // A method no linked table holds yet gets its binding in the caller's scope chain.
        target = new (f.core->gc()) MethodBinding(method, f.binding->scope());
        scope->setMethodEnv(index, target);
    }
    method->resolveSignature(f.toplevel);
    MethodSignature* signature = method->getMethodSignature();
    argv[0] = InterpreterValueOps::coerceTo(f, argv[0], signature->paramTraits(0));
    argv[0] = target->invoke(static_cast<int32_t>(argc), argv);
    return argv;
}

Atom* InterpreterPropertyOps::applyType(InterpreterFrame& f, uint32_t argc, Atom* sp) {
    f.checkDepth(sp, argc + 1);
    Atom* params = sp - argc + 1;
    Atom* factorySlot = params - 1;
    // The factory's slot is argv[0], the arguments follow it.
    *factorySlot = applyTypeArgs(f.toplevel, *factorySlot, static_cast<int32_t>(argc), factorySlot);
    return factorySlot;
}

void InterpreterPropertyOps::pushScope(InterpreterFrame& f, Atom value, bool with) {
    if (isNullish(value)) f.binding->throwNullOrUndefined(value);
    f.checkScope(static_cast<uint32_t>(f.scopeDepth));
    if (with && f.withBase < 0) f.withBase = f.scopeDepth;
    if (f.scopeDepth == 0 && atomIsNull(f.globalScope)) f.globalScope = value;
    f.scopeBase[f.scopeDepth++] = value;
}

void InterpreterPropertyOps::popScope(InterpreterFrame& f) {
    ZVM_INTERP_CHECK(f.scopeDepth > 0, "scope stack underflow");
    --f.scopeDepth;
    if (f.scopeDepth == 0 && (f.outer == nullptr || f.outer->getSize() == 0)) f.globalScope = kNullAtom;
    if (f.withBase >= f.scopeDepth) f.withBase = -1;
}

Atom* InterpreterPropertyOps::findProperty(InterpreterFrame& f, uint32_t index, Atom* sp, bool strict) {
    const Multiname& entry = poolName(f, index);
    if (!hasRuntimeParts(entry)) {
        ScriptLookupCache& cache = f.pool->precomputedMultinames()->scriptCache(index);
        f.checkRoom(sp, 1);
        Atom found;
        if (scriptCacheAnswers(f.binding, f.outer, f.scopeDepth, f.scopeBase, f.withBase, cache, &found)) {
            *++sp = found;
            return sp;
        }
    }
    uint32_t used = 0;
    const Multiname* name = resolveName(f, index, sp, &used);
    sp -= used;
    f.checkRoom(sp, 1);
    ScriptLookupCache* cache = used == 0 ? &f.pool->precomputedMultinames()->scriptCache(index) : nullptr;
    *++sp = f.binding->findProperty(f.outer, f.scopeDepth, f.scopeBase, name, strict, f.withBase, cache);
    return sp;
}

Atom InterpreterPropertyOps::getLex(InterpreterFrame& f, uint32_t index) {
    const Multiname& name = poolName(f, index);
    ScriptLookupCache& cache = f.pool->precomputedMultinames()->scriptCache(index);
    Atom found;
    if (!scriptCacheAnswers(f.binding, f.outer, f.scopeDepth, f.scopeBase, f.withBase, cache, &found)) {
        found = f.binding->findProperty(f.outer, f.scopeDepth, f.scopeBase, &name, true, f.withBase, &cache);
    }
    VTable* vtable = vtableOf(f, found);
    return f.toplevel->getPropertyBound(found, &name, vtable, poolBinding(f, index, name, vtable));
}

Atom InterpreterPropertyOps::findDef(InterpreterFrame& f, uint32_t index) {
    poolName(f, index);
    return findDefCached(f.binding, index)->toAtom();
}

Atom InterpreterPropertyOps::getSlot(InterpreterFrame& f, Atom object, uint32_t slot) {
    if (isNullish(object)) f.binding->throwNullOrUndefined(object);
    ZVM_INTERP_CHECK(isObject(object) && slot >= 1, "slot access");
    return objectOf(object)->getSlotAtom(slot - 1);
}

void InterpreterPropertyOps::setSlot(InterpreterFrame& f, Atom object, uint32_t slot, Atom value) {
    if (isNullish(object)) f.binding->throwNullOrUndefined(object);
    ZVM_INTERP_CHECK(isObject(object) && slot >= 1, "slot access");
    objectOf(object)->setSlotAtom(slot - 1, value);
}

Atom* InterpreterPropertyOps::newObject(InterpreterFrame& f, uint32_t pairs, Atom* sp) {
    f.checkDepth(sp, 2 * pairs);
    Atom* first = sp - 2 * pairs + 1;
    ZvmObject* object = f.binding->newObject(first, static_cast<int32_t>(pairs));
    f.checkRoom(first - 1, 1);
    *first = object->toAtom();
    return first;
}

Atom* InterpreterPropertyOps::newArray(InterpreterFrame& f, uint32_t count, Atom* sp) {
    f.checkDepth(sp, count);
    Atom* first = sp - count + 1;
    ClassClosure* arrayClass = f.toplevel->getBuiltinClass(Toplevel::kArrayClassIndex);
    ArrayObject* array = ArrayClass::newArray(arrayClass, first, count);
    f.checkRoom(first - 1, 1);
    *first = array->toAtom();
    return first;
}

Atom InterpreterPropertyOps::newClass(InterpreterFrame& f, uint32_t index, Atom base) {
    ZVM_INTERP_CHECK(index < f.pool->classes().length(), "class index");
    Traits* ctraits = f.pool->classes().get(index);
    Traits* classType = f.core->builtinTraits(kBuiltinClass);
    if (!atomIsNull(base) && !(isObject(base) && classType != nullptr && objectOf(base)->traits() != nullptr &&
                               objectOf(base)->traits()->subtypeof(classType))) {
        base = f.toplevel->coerce(base, classType);
    }
    ClassClosure* baseClass = isObject(base) ? objectOf(base)->asClassClosure() : nullptr;
    ClassClosure* cls = f.binding->newClass(ctraits, baseClass, f.outer, f.scopeBase, f.scopeDepth);
    return cls->toAtom();
}

Atom InterpreterPropertyOps::newFunction(InterpreterFrame& f, uint32_t index) {
    ZVM_INTERP_CHECK(index < f.pool->methods().length(), "method index");
    return f.binding->newFunction(f.pool->methods().get(index), f.scopeBase)->toAtom();
}

Atom InterpreterPropertyOps::newCatch(InterpreterFrame& f, uint32_t index) {
    ZVM_INTERP_CHECK(f.handlers != nullptr && index < static_cast<uint32_t>(f.handlers->count()), "handler index");
    return f.binding->newCatchScope(f.handlers->handler(static_cast<int32_t>(index)).scopeTraits)->toAtom();
}
