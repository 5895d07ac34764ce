// The property operations a running method asks of its binding: the base class's members, the
// scope-chain search with scripts initialized on demand, initialization, deletion, descendants,
// runtime namespaces and enumeration.

#include <typeinfo>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/DomainManager.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/ScriptLookupHit.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/MethodClosure.h"

namespace {

// A script's binding found by name: the plain class answered without the cast's hierarchy walk
// (every global name a method reads is found this way).
ScriptBinding* asScriptBinding(MethodBinding* env) {
    if (env == nullptr) return nullptr;
    if (typeid(*env) == typeid(ScriptBinding)) return static_cast<ScriptBinding*>(env);
    return dynamic_cast<ScriptBinding*>(env);
}

constexpr int32_t kNotAFunction = 1006;
constexpr int32_t kAmbiguousBinding = 1008;
constexpr int32_t kNullPointer = 1009;
constexpr int32_t kUndefinedValue = 1010;
constexpr int32_t kDescendants = 1016;
constexpr int32_t kCannotAssignToMethod = 1037;
constexpr int32_t kWriteSealed = 1056;
constexpr int32_t kUndefinedVariable = 1065;
constexpr int32_t kReadSealed = 1069;
constexpr int32_t kCallSealed = 1070;
constexpr int32_t kConstWrite = 1074;
constexpr int32_t kWriteOnly = 1077;
constexpr int32_t kNotANamespace = 1080;
constexpr int32_t kDeleteSealed = 1120;
constexpr int32_t kFilterOnNonXml = 1123;

bool isObject(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }
ZvmObject* objectOf(Atom a) { return static_cast<ZvmObject*>(atomPtr(a)); }
bool isXml(ZvmCore* core, Atom a) { return core->isBuiltinTypeMask(a, 1u << kBuiltinXML | 1u << kBuiltinXMLList); }

}  // namespace

// ---- Super.

namespace {

// The binding of a name in the base of the binding's type: its kind, with the base table, its
// type and the binding's id.
struct SuperBinding {
    VTable* base;
    Traits* traits;
    uint32_t id;
    uint8_t kind;
};

SuperBinding superBinding(MethodBinding* binding, const Multiname* name) {
    VTable* base = binding->vtable()->base();
    Traits* traits = base != nullptr ? base->traits() : nullptr;
    uintptr_t b = binding->toplevel()->getBinding(traits, name);
    return SuperBinding{base, traits, TraitsBindings::bindingId(b), TraitsBindings::bindingKind(b)};
}

}  // namespace

Atom MethodBinding::getSuper(Atom obj, const Multiname* name) {
    Toplevel* top = toplevel();
    auto [base, traits, id, kind] = superBinding(this, name);
    switch (kind) {
    case Traits::kBindMethod: return MethodClosure::create(top, base->methodBinding(id), obj)->toAtom();
    case Traits::kBindVar:
    case Traits::kBindConst: return objectOf(obj)->getSlotAtom(id);
    case Traits::kBindGet:
    case Traits::kBindGetSet: {
        Atom argv[1] = {obj};
        return base->methodBinding(id)->invoke(0, argv);
    }
    case Traits::kBindSet: top->throwReferenceError(kWriteOnly, name, traits);
    default: top->throwReferenceError(kReadSealed, name, traits);
    }
}

void MethodBinding::setSuper(Atom obj, const Multiname* name, Atom value) {
    Toplevel* top = toplevel();
    auto [base, traits, id, kind] = superBinding(this, name);
    switch (kind) {
    case Traits::kBindMethod: top->throwReferenceError(kCannotAssignToMethod, name, traits);
    case Traits::kBindVar: objectOf(obj)->setSlotAtom(id, value); return;
    case Traits::kBindConst:
    case Traits::kBindGet: top->throwReferenceError(kConstWrite, name, traits);
    case Traits::kBindSet:
    case Traits::kBindGetSet: {
        Atom argv[2] = {obj, value};
        base->methodBinding(id + 1)->invoke(1, argv);
        return;
    }
    default: top->throwReferenceError(kWriteSealed, name, traits);
    }
}

Atom MethodBinding::callSuper(const Multiname* name, int32_t argc, Atom* argv) {
    Toplevel* top = toplevel();
    auto [base, traits, id, kind] = superBinding(this, name);
    auto callObject = [&](ZvmObject* f) -> Atom {
        if (f == nullptr) top->throwTypeError(kNotAFunction, name->name());
        return f->call(argc, argv);
    };
    switch (kind) {
    case Traits::kBindMethod: return base->methodBinding(id)->invoke(argc, argv);
    case Traits::kBindVar:
    case Traits::kBindConst: return callObject(objectOf(argv[0])->getSlotObject(id));
    case Traits::kBindGet:
    case Traits::kBindGetSet: {
        Atom self[1] = {argv[0]};
        Atom f = base->methodBinding(id)->invoke(0, self);
        return callObject(isObject(f) ? objectOf(f) : nullptr);
    }
    case Traits::kBindSet: top->throwReferenceError(kWriteOnly, name, traits);
    default: top->throwReferenceError(kCallSealed, name, traits);
    }
}

// ---- Scope search.

Atom MethodBinding::findWithProperty(Atom scope, const Multiname* name) {
    Toplevel* top = toplevel();
    ZvmObject* start;
    if (isObject(scope)) {
        start = objectOf(scope);
    } else {
        if (top->getBinding(top->toTraits(scope), name) != 0) return scope;
        start = top->toPrototype(scope);
    }
    for (ZvmObject* o = start; o != nullptr; o = o->getDelegate()) {
        if (top->getBinding(o->traits(), name) != 0 || o->hasMultinameProperty(name)) return scope;
    }
    return kNullAtom;
}

ZvmObject* ScriptBinding::ensureInitialized() {
    if (global() != nullptr) return global();
    static_assert(ExceptionFrame::kScriptInitCatchAction == 3);
    ExceptionFrame frame;
    frame.beginTry(core());
    frame.catchAction = ExceptionFrame::kScriptInitCatchAction;
    if (setjmp(frame.jumpBuffer) == 0) {
        ZvmObject* made = initGlobal();
        Atom argv[1] = {made->toAtom()};
        invoke(0, argv);
        frame.endTry();
        return made;
    }
    frame.beginCatch();
    // The next access runs the script again.
    m_global = nullptr;
    core()->throwException(core()->pendingException());
}

Atom MethodBinding::findGlobalProperty(Atom global, const Multiname* name, ScriptLookupCache* scriptCache) {
    Toplevel* top = toplevel();
    AbcScope* scope = abcScope();
    if (!name->isRuntimeName() && !name->isRuntimeNamespace() && name->name() != nullptr && scope != nullptr) {
        zvm::GC* gc = core()->gc();
        if (scriptCache != nullptr && scriptCache->scope == scope && scriptCache->sweep == gc->sweeps()) {
            return scriptCache->script->ensureInitialized()->toAtom();
        }
        MethodBinding* env = DomainManager(core()).findScriptEnvInScope(scope, *name);
        if (DomainManager::isAmbiguous(env)) top->throwReferenceError(kAmbiguousBinding, name, nullptr);
        if (ScriptBinding* script = asScriptBinding(env)) {
            if (scriptCache != nullptr && !gc->isSweeping()) {
                scriptCache->scope = scope;
                scriptCache->script = script;
                scriptCache->sweep = gc->sweeps();
            }
            return script->ensureInitialized()->toAtom();
        }
    }
    ZvmObject* start = isObject(global) ? objectOf(global) : top->toPrototype(global);
    for (ZvmObject* o = start; o != nullptr; o = o->getDelegate()) {
        if (o->hasMultinameProperty(name)) return global;
    }
    return kNullAtom;
}

Atom MethodBinding::findDefinition(const Multiname* name) {
    Toplevel* top = toplevel();
    MethodBinding* env =
        abcScope() != nullptr ? DomainManager(core()).findScriptEnvInScope(abcScope(), *name) : nullptr;
    if (DomainManager::isAmbiguous(env)) top->throwReferenceError(kAmbiguousBinding, name, nullptr);
    ScriptBinding* script = asScriptBinding(env);
    if (script == nullptr) top->throwReferenceError(kUndefinedVariable, name, nullptr);
    return script->ensureInitialized()->toAtom();
}

Atom MethodBinding::findProperty(ScopeChain* outer, int32_t scopeDepth, const Atom* scopes, const Multiname* name,
                                 bool strict, int32_t withBase, ScriptLookupCache* scriptCache) {
    Toplevel* top = toplevel();
    int32_t outerSize = outer != nullptr ? outer->getSize() : 0;
    // A frame with at most its first scope, no with scope, under an outer chain: the walk below
    // depends only on the chain and that scope's type, so a remembered miss stands for it.
    const bool walkCacheable = scriptCache != nullptr && withBase < 0 && scopeDepth <= 1 && outerSize > 0;
    Traits* firstScope = nullptr;
    if (walkCacheable) {
        if (scopeDepth > 0) firstScope = firstScopeTraits(top, outer, scopes[0]);
        if (scriptCache->knowsMiss(outer, firstScope, core()->gc()->sweeps())) {
            return findGlobalOrThrow(outer->getScope(0), name, strict, scriptCache);
        }
    }
    // 1. The frame's with scopes, innermost first.
    for (int32_t i = scopeDepth - 1; withBase >= 0 && i >= withBase; --i) {
        Atom found = findWithProperty(scopes[i], name);
        if (!atomIsNull(found)) return found;
    }
    // 2. The frame's other scopes down to index 1 by their types.
    for (int32_t i = scopeDepth - 1; i >= 1; --i) {
        if (withBase >= 0 && i >= withBase) continue;
        if (top->getBinding(top->toTraits(scopes[i]), name) != 0) return scopes[i];
    }
    // 3. The frame's first scope, by the type the outer chain records for it.
    if (outerSize > 0 && scopeDepth > 0) {
        Traits* t = firstScope != nullptr ? firstScope : firstScopeTraits(top, outer, scopes[0]);
        if (top->getBinding(t, name) != 0) return scopes[0];
    }
    // 4. The outer chain down to its entry 1.
    bool outerWith = false;
    for (int32_t i = outerSize - 1; i >= 1; --i) {
        Atom scope = outer->getScope(i);
        if (outer->scopeTraits()->getScopeIsWithAt(i)) {
            outerWith = true;
            Atom found = findWithProperty(scope, name);
            if (!atomIsNull(found)) return found;
        } else if (top->getBinding(top->toTraits(scope), name) != 0) {
            return scope;
        }
    }
    // 5. and 6. Attributes stop here; other names ask the global object.
    if (name->isAttribute()) {
        if (strict) top->throwReferenceError(kUndefinedVariable, name, nullptr);
        return kUndefinedAtom;
    }
    if (walkCacheable && !outerWith && !core()->gc()->isSweeping()) {
        scriptCache->rememberMiss(outer, firstScope, core()->gc()->sweeps());
    }
    Atom global = outerSize > 0 ? outer->getScope(0) : (scopeDepth > 0 ? scopes[0] : kNullAtom);
    return findGlobalOrThrow(global, name, strict, scriptCache);
}

Atom MethodBinding::findGlobalOrThrow(Atom global, const Multiname* name, bool strict, ScriptLookupCache* scriptCache) {
    Atom found = findGlobalProperty(global, name, scriptCache);
    if (!atomIsNull(found)) return found;
    if (strict) toplevel()->throwReferenceError(kUndefinedVariable, name, nullptr);
    return global;
}

// ---- Property helpers.

void MethodBinding::initProperty(Atom obj, const Multiname* name, Atom value, VTable* vtable) {
    Toplevel* top = toplevel();
    Traits* declarer = nullptr;
    uintptr_t b = top->findBindingOrThrow(vtable != nullptr ? vtable->traits() : nullptr, name, &declarer);
    if (TraitsBindings::bindingKind(b) == Traits::kBindConst) {
        // The declaring level's initializer, and no other method, writes its constants.
        if (declarer == nullptr || declarer->init() != method()) top->throwReferenceError(kConstWrite, name, declarer);
        objectOf(obj)->setSlotAtom(TraitsBindings::bindingId(b), value);
        return;
    }
    top->setProperty(obj, name, value, vtable);
}

Atom MethodBinding::deleteProperty(Atom obj, const Multiname* name) {
    Toplevel* top = toplevel();
    if (!isObject(obj)) top->throwReferenceError(kDeleteSealed, name, atomIsNull(obj) ? nullptr : top->toTraits(obj));
    ZvmObject* o = objectOf(obj);
    uintptr_t b = top->getBinding(o->traits(), name);
    if (b != 0 && !(isXml(core(), obj) && TraitsBindings::bindingKind(b) == Traits::kBindMethod &&
                    ZvmObject::isPublicName(name))) {
        return kFalseAtom;
    }
    return o->deleteMultinameProperty(name) ? kTrueAtom : kFalseAtom;
}

Atom MethodBinding::getDescendants(Atom obj, const Multiname* name) {
    if (!isObject(obj)) toplevel()->throwTypeError(kDescendants, toplevel()->describe(obj));
    return objectOf(obj)->getDescendants(name);
}

void MethodBinding::checkFilter(Atom value) {
    if (!isXml(core(), value)) toplevel()->throwTypeError(kFilterOnNonXml, toplevel()->describe(value));
}

Namespace* MethodBinding::internRuntimeNamespace(Atom value) {
    if (atomKind(value) != kNamespaceType || atomIsNull(value))
        toplevel()->throwTypeError(kNotANamespace, toplevel()->describe(value));
    return core()->internNamespace(static_cast<Namespace*>(atomPtr(value)));
}

// ---- Enumeration.

namespace {

// The object that enumerates a value's properties: the object itself, or a primitive's prototype.
ZvmObject* enumerated(Toplevel* top, Atom obj) { return isObject(obj) ? objectOf(obj) : top->toPrototype(obj); }

// A namespace enumerates its own two properties, "uri" and "prefix", before its prototype's.
const Namespace* namespaceOf(Atom obj) {
    return atomKind(obj) == kNamespaceType && !atomIsNull(obj) ? static_cast<const Namespace*>(atomPtr(obj)) : nullptr;
}

}  // namespace

int32_t MethodBinding::hasNext(Atom obj, int32_t index) {
    if (atomIsNull(obj) || obj == kUndefinedAtom || index < 0) return 0;
    if (namespaceOf(obj) != nullptr) return Namespace::nextNameIndex(index);
    ZvmObject* o = enumerated(toplevel(), obj);
    return o != nullptr ? o->nextNameIndex(index) : 0;
}

Atom MethodBinding::nextName(Atom obj, int32_t index) {
    if (atomIsNull(obj)) toplevel()->throwTypeErrorId(kNullPointer);
    if (obj == kUndefinedAtom) toplevel()->throwTypeErrorId(kUndefinedValue);
    if (index < 1) return kStringType;
    if (const Namespace* ns = namespaceOf(obj)) return ns->nextName(index);
    ZvmObject* o = enumerated(toplevel(), obj);
    return o != nullptr ? o->nextName(index) : kStringType;
}

Atom MethodBinding::nextValue(Atom obj, int32_t index) {
    if (atomIsNull(obj)) toplevel()->throwTypeErrorId(kNullPointer);
    if (obj == kUndefinedAtom) toplevel()->throwTypeErrorId(kUndefinedValue);
    if (index < 1) return kUndefinedAtom;
    if (const Namespace* ns = namespaceOf(obj)) return ns->nextValue(index);
    ZvmObject* o = enumerated(toplevel(), obj);
    return o != nullptr ? o->nextValue(index) : kUndefinedAtom;
}

bool MethodBinding::hasNext2(Atom& obj, int32_t& index) {
    if (index < 0) return false;
    if (atomIsNull(obj) || obj == kUndefinedAtom) {
        index = 0;
        obj = kNullAtom;
        return false;
    }
    if (namespaceOf(obj) != nullptr) {
        index = Namespace::nextNameIndex(index);
        if (index != 0) return true;
    }
    ZvmObject* o = enumerated(toplevel(), obj);
    while (o != nullptr) {
        index = o->nextNameIndex(index);
        if (index != 0) {
            obj = o->toAtom();
            return true;
        }
        o = o->getDelegate();
    }
    obj = kNullAtom;
    return false;
}
