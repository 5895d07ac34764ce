#include "vm/core/MethodBinding.h"

#include <algorithm>
#include <cstddef>

#include "vm/core/AbcScope.h"
#include "vm/core/AtomHashTable.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/EmbeddedHashTable.h"
#include "vm/core/ExecutionManager.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/NativeLibrary.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/FunctionObject.h"
#include "vm/core/builtins/MethodClosure.h"
#include "vm/core/builtins/ObjectClass.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kCorruptAbc = 1107;
constexpr int32_t kWrongArgumentCount = 1063;
constexpr int32_t kNullPointer = 1009;
constexpr int32_t kUndefinedValue = 1010;
constexpr int32_t kWrongBaseClass = 1108;
// The scopes a class definition may push without a verifier's record of their types.
constexpr int32_t kMaxDefinitionScopes = 64;

// A record holding both cache parts.
class BindingCache : public zvm::GCTraceableObject {
public:
#define BINDING_CACHE_FIELDS(F) F(zvm::GCMember<VTable>, activation) F(zvm::GCMember<AtomHashTable>, closures)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, BINDING_CACHE_FIELDS)
#undef BINDING_CACHE_FIELDS
};

[[noreturn]] void verifyFailed(Toplevel* toplevel, int32_t id) {
    if (toplevel != nullptr) toplevel->throwVerifyError(id);
    ZvmCore::getActiveCore()->throwErrorV(nullptr, id);
}

}  // namespace

MethodBinding::MethodBinding(MethodInfo* method, ScopeChain* scope) {
    m_entry = &ExecutionManager::unrunnable;
    m_method = method;
    m_scope = scope;
    m_core = declarerCore(method);
    ZvmCore* c = core();
    if (ExecutionManager* manager = c->executionManager()) manager->notifyMethodBinding(this);
    Traits* declarer = method->declaringTraits();
    Traits* own = scope != nullptr && scope->vtable() != nullptr ? scope->vtable()->traits() : nullptr;
    if (declarer != own) verifyFailed(toplevel(), kCorruptAbc);
}

MethodBinding::~MethodBinding() {
    m_method = nullptr;
    m_scope = nullptr;
    m_cache = 0;
    m_core = nullptr;
}

int32_t MethodBinding::compiledMethodOffset() {
    static_assert(sizeof(zvm::GCMember<MethodInfo>) == sizeof(void*), "a member is its pointer");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return static_cast<int32_t>(offsetof(MethodBinding, m_method));
#pragma GCC diagnostic pop
}

bool MethodBinding::gcTrace(zvm::GC* gc, size_t cursor) {
    GCTraceableObject::gcTrace(gc, cursor);
    METHOD_BINDING_FIELDS(ZVM_GC_TRACE_FIELD)
    gc->markItem(reinterpret_cast<const void*>(m_cache & ~uintptr_t{kTagMask}));
    return false;
}

ZvmCore* MethodBinding::activeCore() { return ZvmCore::getActiveCore(); }

ZvmCore* MethodBinding::declarerCore(MethodInfo* method) {
    Traits* declarer = method != nullptr && method->pool() != nullptr ? method->declaringTraits() : nullptr;
    return declarer != nullptr ? declarer->core() : nullptr;
}
Namespace* MethodBinding::defaultXmlNamespace() const {
    return m_scope != nullptr ? m_scope->getDefaultNamespace() : nullptr;
}

ScopeChain* MethodBinding::newScopeChainFor(ScopeTypeChain* types, VTable* vtable, AbcScope* abcEnv) {
    ZvmCore* c = vtable->traits()->core();
    return ScopeChain::create(c->gc(), vtable, abcEnv, types, nullptr, nullptr);
}

void MethodBinding::throwArgumentCountError(int32_t argc) {
    Toplevel* top = toplevel();
    m_method->resolveSignature(top);
    MethodSignature* signature = m_method->getMethodSignature();
    ZvmCore* c = core();
    String* name = ZvmCore::methodName(m_method);
    String* expected = c->newIntString(signature != nullptr ? signature->requiredParamCount() : 0);
    top->throwArgumentError2(kWrongArgumentCount, name, expected == nullptr ? nullptr : c->newIntString(argc));
}

void MethodBinding::throwNullOrUndefined(Atom value) {
    Toplevel* top = toplevel();
    int32_t id = value == kUndefinedAtom ? kUndefinedValue : kNullPointer;
    if (top == nullptr || top->classTable() == nullptr) verifyFailed(top, kCorruptAbc);
    top->throwTypeErrorId(id);
}

// ---- Rest and arguments.

ZvmObject* MethodBinding::createRest(Atom* argv, int32_t argc) {
    MethodSignature* signature = m_method->getMethodSignature();
    int32_t params = signature != nullptr ? signature->paramCount() : 0;
    ClassClosure* arrayClass = toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    if (argc <= params) return ArrayClass::newArray(arrayClass, nullptr, 0);
    return ArrayClass::newArray(arrayClass, argv + params + 1, static_cast<uint32_t>(argc - params));
}

ZvmObject* MethodBinding::createArguments(Atom* argv, int32_t argc) {
    Toplevel* top = toplevel();
    ArrayObject* arguments =
        ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), argv + 1, static_cast<uint32_t>(argc));
    Atom callee = kNullAtom;
    if ((m_method->flags() & MethodInfo::kNeedsDeclarer) != 0 || m_method->declaringScope() == nullptr) {
        callee = MethodClosure::create(top, this, argv[0])->toAtom();
    } else if (auto* fb = dynamic_cast<FunctionBinding*>(this); fb != nullptr && fb->function() != nullptr) {
        callee = fb->function()->toAtom();
    }
    Atom key = core()->internConstantString("callee")->toAtom();
    arguments->setAtomProperty(key, callee);
    arguments->setAtomPropertyIsEnumerable(key, false);
    return arguments;
}

namespace {

// Boxed arguments up to this size stay on the native stack; more go to a scanned scratch segment.
constexpr size_t kNativeStackArgumentBytes = 4000;

// Boxes the receiver and count arguments and makes an object of them; a count below -1 or an
// array too large to allocate aborts as an impossible size does.
template <class Make>
ZvmObject* fromBoxedArguments(MethodBinding* binding, int32_t count, const uint64_t* values, Make make) {
    if (count < -1) zvm::GCHeap::signalObjectTooLarge();
    const uint64_t bytes = (static_cast<uint64_t>(count) + 1) * sizeof(Atom);
    if (bytes >= (uint64_t{1} << 32)) zvm::GCHeap::signalObjectTooLarge();
    zvm::GC* gc = binding->core()->gc();
    Atom local[kNativeStackArgumentBytes / sizeof(Atom)];
    zvm::GCAllocaToken token;
    Atom* atoms = bytes <= sizeof local ? local : static_cast<Atom*>(gc->allocaPush(static_cast<size_t>(bytes), token));
    // A count of -1 has not even a receiver.
    const int32_t argc = count < 0 ? 0 : count;
    for (int32_t i = 0; i <= argc; ++i) atoms[i] = kUndefinedAtom;
    binding->method()->boxArguments(binding->core(), count, values, atoms);
    ZvmObject* made = make(atoms, argc);
    if (token.gc != nullptr) gc->allocaPop(token);
    return made;
}

}  // namespace

ZvmObject* MethodBinding::createRestFromNative(int32_t count, const uint64_t* values) {
    return fromBoxedArguments(this, count, values, [this](Atom* argv, int32_t argc) { return createRest(argv, argc); });
}

ZvmObject* MethodBinding::createArgumentsFromNative(int32_t count, const uint64_t* values) {
    return fromBoxedArguments(this, count, values,
                              [this](Atom* argv, int32_t argc) { return createArguments(argv, argc); });
}

// ---- Activation and catch scopes.

VTable* MethodBinding::cachedActivation() const {
    switch (m_cache & kTagMask) {
    case kActivationTag: return reinterpret_cast<VTable*>(m_cache);
    case kBothTag: return reinterpret_cast<BindingCache*>(m_cache & ~uintptr_t{kTagMask})->activation;
    default: return nullptr;
    }
}

AtomHashTable* MethodBinding::closureTable() {
    switch (m_cache & kTagMask) {
    case kClosuresTag: return reinterpret_cast<AtomHashTable*>(m_cache & ~uintptr_t{kTagMask});
    case kBothTag: {
        auto* both = reinterpret_cast<BindingCache*>(m_cache & ~uintptr_t{kTagMask});
        if (both->closures == nullptr) both->closures = new (core()->gc()) WeakValueHashTable(4);
        return both->closures;
    }
    default: break;
    }
    auto* table = new (core()->gc()) WeakValueHashTable(4);
    setCache(cachedActivation(), table);
    return table;
}

void MethodBinding::setCache(VTable* activation, AtomHashTable* closures) {
    uintptr_t word;
    if (activation != nullptr && closures != nullptr) {
        auto* both = new (core()->gc()) BindingCache();
        both->activation = activation;
        both->closures = closures;
        word = reinterpret_cast<uintptr_t>(both) | kBothTag;
    } else if (closures != nullptr) {
        word = reinterpret_cast<uintptr_t>(closures) | kClosuresTag;
    } else {
        word = reinterpret_cast<uintptr_t>(activation);
    }
    core()->gc()->writeBarrier(this, reinterpret_cast<void**>(&m_cache),
                               reinterpret_cast<void*>(word & ~uintptr_t{kTagMask}));
    m_cache = word;
}

VTable* MethodBinding::buildActivationVTable() {
    Toplevel* top = toplevel();
    Traits* activation = m_method->activationTraits();
    if (activation == nullptr) verifyFailed(top, kCorruptAbc);
    activation->resolveSignatures(top);
    TraitsBindings* tb = activation->getTraitsBindings();
    if (tb->methodCount() != 0) verifyFailed(top, kCorruptAbc);
    VTable* vt = VTable::create(activation, nullptr, top);
    ScopeChain* chain = m_scope->cloneWithNewVTable(core()->gc(), vt, abcScope(), nullptr, activation);
    vt->link(chain);
    return vt;
}

VTable* MethodBinding::activationVTable() {
    if ((m_method->flags() & MethodInfo::kNeedActivation) == 0) return nullptr;
    if (VTable* cached = cachedActivation()) return cached;
    VTable* vt = buildActivationVTable();
    AtomHashTable* closures = (m_cache & kTagMask) == kClosuresTag ? closureTable() : nullptr;
    setCache(vt, closures);
    return vt;
}

namespace {

ZvmObject* newObjectOf(VTable* vt, ZvmObject* delegate) {
    void* memory = ClassClosure::allocateFor(vt->traits()->core()->gc(), sizeof(ZvmObject), vt->traits());
    return ::new (memory) ZvmObject(vt, delegate);
}

}  // namespace

ZvmObject* MethodBinding::newActivation() {
    VTable* vt = activationVTable();
    if (vt == nullptr) verifyFailed(toplevel(), kCorruptAbc);
    ZvmObject* activation = newObjectOf(vt, nullptr);
    if (MethodBinding* init = vt->init()) {
        Atom argv[1] = {activation->toAtom()};
        init->invoke(0, argv);
    }
    return activation;
}

ZvmObject* MethodBinding::newCatchScope(Traits* traits) {
    Toplevel* top = toplevel();
    if (traits == nullptr || traits->posType() != Traits::kCatchTraits ||
        traits->getTraitsBindings()->slotCount() == 0) {
        return static_cast<ObjectClass*>(top->objectClass())->createInstance();
    }
    VTable* vt = VTable::create(traits, nullptr, top);
    vt->link(m_scope->cloneWithNewVTable(core()->gc(), vt, abcScope(), nullptr, traits));
    return newObjectOf(vt, nullptr);
}

// ---- Objects, functions and classes.

ZvmObject* MethodBinding::newObject(Atom* pairs, int32_t n) {
    Toplevel* top = toplevel();
    ZvmObject* object = static_cast<ObjectClass*>(top->objectClass())->createInstance(n);
    for (int32_t i = n - 1; i >= 0; --i) {
        Atom name = pairs[2 * i];
        if (atomKind(name) != kStringType || atomIsNull(name)) top->throwTypeErrorId(kNullPointer);
        object->setAtomProperty(core()->internStringAtom(name)->toAtom(), pairs[2 * i + 1]);
    }
    return object;
}

FunctionObject* MethodBinding::newFunction(MethodInfo* method, const Atom* scopes) {
    Toplevel* top = toplevel();
    zvm::GC* gc = core()->gc();
    ScopeTypeChain* types = method->declaringScope();
    if (types == nullptr) {
        // Without a verifier's record the function captures the scopes of this binding.
        types = m_scope->scopeTraits();
        method->makeUntypedFunctionSignature(top, types);
    }
    ClassClosure* functionClass = top->functionClass();
    VTable* fvt = functionClass->ivtable();
    // The verifier records a closure's scope under the Function type (the method's declarer);
    // the body's chain then carries the Function instances' table, so the two agree.
    VTable* chainVTable = types->traits() == fvt->traits() ? fvt : vtable();
    ScopeChain* chain = ScopeChain::create(gc, chainVTable, abcScope(), types, m_scope, core()->publicNamespace());
    for (int32_t i = m_scope->getSize(); i < types->size(); ++i) chain->setScope(gc, i, scopes[i - m_scope->getSize()]);
    auto* binding = new (gc) FunctionBinding(method, chain);
    void* memory = ClassClosure::allocateFor(gc, sizeof(FunctionObject), fvt->traits());
    auto* function = ::new (memory) FunctionObject(fvt, functionClass->prototypePtr(), binding);
    ZvmObject* prototype = static_cast<ObjectClass*>(top->objectClass())->createInstance();
    Atom constructor = core()->internConstantString("constructor")->toAtom();
    prototype->setAtomProperty(constructor, function->toAtom());
    prototype->setAtomPropertyIsEnumerable(constructor, false);
    function->setPrototypeObject(prototype);
    binding->setFunction(function);
    return function;
}

ClassClosure* MethodBinding::newClass(Traits* ctraits, ClassClosure* base, ScopeChain* outer, const Atom* scopes,
                                      int32_t scopeCount) {
    Toplevel* top = toplevel();
    zvm::GC* gc = core()->gc();
    Traits* itraits = ctraits->itraits();
    if (itraits->builtinType() == kBuiltinClass && top->classClass() != nullptr) return top->classClass();
    if (itraits->builtinType() == kBuiltinObject && top->objectClass() != nullptr) return top->objectClass();
    if (base == nullptr) {
        if (itraits->base() != nullptr) top->throwTypeErrorId(kNullPointer);
    } else if (base->itraits() != itraits->base()) {
        top->throwVerifyError(kWrongBaseClass);
    }
    ctraits->resolveSignatures(top);
    itraits->resolveSignatures(top);
    VTable* ivtable = VTable::create(itraits, base != nullptr ? base->ivtable() : nullptr, top);
    ClassClosure* classClass = top->classClass();
    VTable* classBase = classClass != nullptr ? classClass->ivtable() : nullptr;
    Traits* classType = ctraits->base();
    if (classBase == nullptr && classType != nullptr && classType->getTraitsBindings()->methodCount() != 0) {
        // Before Class exists (a toplevel that defines the builtin classes one by one), a class
        // type's inherited members are bound over a table of Class's type made for them, so
        // that each keeps the scope of the type that declares it.
        classType->resolveSignatures(top);
        classBase = VTable::create(classType, nullptr, top);
        ScopeTypeChain* types = ScopeTypeChain::create(gc, classType, nullptr, nullptr, 0, nullptr, nullptr);
        classBase->link(ScopeChain::create(gc, classBase, abcScope(), types, nullptr, defaultXmlNamespace()));
    }
    VTable* cvtable = VTable::create(ctraits, classBase, top);

    // The class scope: the outer chain, then the scopes pushed when the class was defined.
    ScopeTypeChain* ctypes = ctraits->declaringScope();
    int32_t outerSize = outer != nullptr ? outer->getSize() : 0;
    if (ctypes == nullptr) {
        // Without a verifier's record the types are those of the values pushed. As in the
        // verifier's record, the class's own type follows them: its static methods' `this` is
        // searched by it, never by a subclass's.
        ScopeTypeEntry entries[kMaxDefinitionScopes];
        int32_t count = std::min(scopeCount, kMaxDefinitionScopes);
        for (int32_t i = 0; i < count; ++i) entries[i] = ScopeTypeEntry{top->toTraits(scopes[i]), false};
        ctypes = ScopeTypeChain::create(gc, ctraits, outer != nullptr ? outer->scopeTraits() : nullptr, entries, count,
                                        nullptr, nullptr);
        ctraits->setDeclaringScope(ctypes);
    }
    ScopeChain* cscope = ScopeChain::create(gc, cvtable, abcScope(), ctypes, outer, defaultXmlNamespace());
    for (int32_t i = outerSize; i < ctypes->size(); ++i) cscope->setScope(gc, i, scopes[i - outerSize]);
    ScopeTypeChain* itypes = itraits->declaringScope();
    if (itypes == nullptr) {
        ScopeTypeEntry self{ctraits, false};
        // The instance type past the class object: a method's `this` is searched by the type
        // that declares the method, so a subclass's member never hides an outer name.
        itypes = ScopeTypeChain::create(gc, itraits, ctypes, &self, 1, nullptr, itraits);
        itraits->setDeclaringScope(itypes);
    }
    ScopeChain* iscope = ScopeChain::create(gc, ivtable, abcScope(), itypes, cscope, defaultXmlNamespace());
    ivtable->link(iscope);
    cvtable->setIvtable(ivtable);
    cvtable->link(cscope);

    const NativeClassDescriptor* native = ctraits->nativeClass();
    ClassClosure* cls = native != nullptr && native->createClassClosure != nullptr
                            ? native->createClassClosure(cvtable)
                            : ClassClosure::createClassClosure(cvtable);
    if (ZvmObject* prototype = cls->prototypePtr()) {
        if (base != nullptr) prototype->setDelegate(base->prototypePtr());
        cls->defineConstructorProperty();
    }
    if (cscope->getSize() < itypes->size()) iscope->setScope(gc, cscope->getSize(), cls->toAtom());
    if (top->classClass() != nullptr) cls->setDelegate(top->classClass()->prototypePtr());
    if (MethodBinding* init = cvtable->init()) {
        Atom argv[1] = {cls->toAtom()};
        init->invoke(0, argv);
    }
    return cls;
}

// ---- Script and function bindings.

ScriptBinding::~ScriptBinding() { m_global = nullptr; }

ZvmObject* ScriptBinding::initGlobal() {
    VTable* vt = vtable();
    vt->link(scope());
    Toplevel* top = toplevel();
    ZvmObject* delegate = top->objectClass() != nullptr ? top->objectClass()->prototypePtr() : nullptr;
    ZvmObject* global = newObjectOf(vt, delegate);
    m_global = global;
    return global;
}

bool ScriptBinding::gcTrace(zvm::GC* gc, size_t cursor) {
    MethodBinding::gcTrace(gc, cursor);
    m_global.gcTrace(gc);
    return false;
}

FunctionBinding::~FunctionBinding() { m_function = nullptr; }
FunctionObject* FunctionBinding::function() const { return static_cast<FunctionObject*>(m_function.get()); }
void FunctionBinding::setFunction(FunctionObject* function) { m_function = function; }
bool FunctionBinding::gcTrace(zvm::GC* gc, size_t cursor) {
    MethodBinding::gcTrace(gc, cursor);
    m_function.gcTrace(gc);
    return false;
}

// ---- For the player.

bool isFunctionObject(ZvmObject* object) {
    if (object == nullptr) return false;
    ZvmCore* c = object->core();
    Traits* function = c->builtinTraits(kBuiltinFunction);
    return function != nullptr && c->istype(object->toAtom(), function);
}

ExecContext* functionCodeContext(ZvmObject* object) {
    return isFunctionObject(object) ? object->functionCodeContext() : nullptr;
}

ExecContext* objectCodeContext(ZvmObject* object) {
    if (object == nullptr || isFunctionObject(object)) return nullptr;
    Traits* t = object->traits();
    if (t == nullptr || t->posType() == Traits::kCatchTraits || t->posType() == Traits::kActivationTraits)
        return nullptr;
    MethodBinding* init = object->vtable()->init();
    if (init == nullptr || init->abcScope() == nullptr) return nullptr;
    return init->abcScope()->execContext();
}

Atom callFunctionAtom(Toplevel* toplevel, Atom value, int32_t argc, Atom* argv) {
    if (atomKind(value) != kObjectType || atomIsNull(value)) {
        toplevel->throwTypeError(1006, toplevel->core()->newConstantString("value"));
    }
    return static_cast<ZvmObject*>(atomPtr(value))->call(argc, argv);
}

Atom invokeCall(ZvmObject* object, int32_t argc, Atom* argv) { return object->call(argc, argv); }
