// The builtin library and the toplevels of an engine: loading the builtin pool, bootstrapping
// the builtin toplevel (the root class and the class of classes cannot be made by bytecode that
// already needs them), and preparing the scripts of later blocks.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ClassTable.h"
#include "vm/core/CodeContextFactory.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/DomainManager.h"
#include "vm/core/ExecutionManager.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/NativeInitializer.h"
#include "vm/core/NativeLibrary.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"

namespace {

// The builtin script's kind of error: the host gave no library, or the library lacks a root.
[[noreturn]] void bootstrapFailed(const char* what) {
    std::fprintf(stderr, "error: the builtin library cannot be set up: %s\n", what);
    std::abort();
}

constexpr int32_t kNoEntryPointError = 1047;

void markNonInterruptible(MethodInfo* method) {
    if (method != nullptr) method->setFlags(method->flags() | MethodInfo::kNonInterruptible);
}

// A class object of the bootstrap: its native creator, or a plain class object.
ClassClosure* newRootClassObject(VTable* cvtable) {
    const NativeClassDescriptor* native = cvtable->traits()->nativeClass();
    return native != nullptr && native->createClassClosure != nullptr ? native->createClassClosure(cvtable)
                                                                      : ClassClosure::createClassClosure(cvtable);
}

// A class or instance type's chain in the verifier's form (the type itself as the extra entry),
// so that the builtin script's newclass of Object and Class matches what it records.
ScopeTypeChain* typesOver(zvm::GC* gc, Traits* owner, const ScopeTypeChain* outer, Traits* pushed) {
    ScopeTypeEntry entry{pushed, false};
    return ScopeTypeChain::create(gc, owner, outer, pushed != nullptr ? &entry : nullptr, pushed != nullptr ? 1 : 0,
                                  nullptr, owner);
}

ScopeTypeChain* emptyTypes(zvm::GC* gc, Traits* owner) {
    return ScopeTypeChain::create(gc, owner, nullptr, nullptr, 0, nullptr, nullptr);
}

// A script's scope types, made on first use and kept in its Traits: empty, since its code pushes
// the global itself.
ScopeTypeChain* scriptTypesOf(zvm::GC* gc, Traits* scriptTraits) {
    ScopeTypeChain* types = scriptTraits->declaringScope();
    if (types == nullptr) {
        types = emptyTypes(gc, scriptTraits);
        scriptTraits->setDeclaringScope(types);
    }
    return types;
}

}  // namespace

void ZvmCore::initBuiltinPool() {
    ExecutionManager* manager = createExecutionManager();
    setExecutionManager(manager);
    Domain* domain = Domain::newDomain(this, nullptr);
    m_constants[kBuiltinDomainSlot] = reinterpret_cast<uintptr_t>(domain);
    m_constants[kDefaultCompatSlot] = reinterpret_cast<uintptr_t>(newCompatFlags(CompatFlags::kDefaultVersion));
    if (m_builtinNatives == nullptr) bootstrapFailed("no builtin natives were given");
    AbcPool* pool = m_builtinNatives->parseBuiltinAbc(domain);
    setBuiltinPool(pool);
    // Builtin code is never interrupted: a time-out waits for the next script code.
    for (uint32_t i = 0; i < pool->methods().length(); ++i) markNonInterruptible(pool->methods().get(i));
    for (uint32_t i = 0; i < pool->classes().length(); ++i) markNonInterruptible(pool->classes().get(i)->init());
    for (uint32_t i = 0; i < pool->scripts().length(); ++i) markNonInterruptible(pool->scripts().get(i));
}

VTable* ZvmCore::newVTable(Traits* traits, VTable* base, Toplevel* toplevel) {
    // The dispatch count comes from the bindings, rebuilt here when they were collected.
    traits->getTraitsBindings();
    return VTable::create(traits, base, toplevel);
}

Toplevel* ZvmCore::initTopLevel(CodeContextFactory* codeContextFactory) {
    AbcPool* pool = builtinPool();
    if (pool == nullptr || pool->scripts().length() == 0) bootstrapFailed("no builtin pool with a script");
    zvm::GC* gc = m_gc;

    // 1-2. The builtin domain's environment, its code context, the ABC scope and the toplevel.
    DomainEnv* env = DomainEnv::newDomainEnv(this, builtinDomain(), nullptr);
    ExecContext* context = codeContextFactory->newCodeContext(env, &defaultBugCompatibility());
    AbcScope* abcScope = AbcScope::create(pool, context);
    Toplevel* toplevel = createToplevel(abcScope);
    env->setToplevel(toplevel);

    // 3. What the bootstrap is made of.
    Namespace* dxns = defaultXmlNamespace();
    MethodInfo* mainInit = pool->scripts().get(pool->scripts().length() - 1);
    Traits* scriptTraits = mainInit->declaringTraits();
    Traits* objectC = builtinType(kObjectCTraitsSlot);
    Traits* classC = builtinType(kClassCTraitsSlot);
    if (scriptTraits == nullptr || objectC == nullptr || classC == nullptr) bootstrapFailed("no Object or Class");
    Traits* objectI = objectC->itraits();
    Traits* classI = classC->itraits();
    for (Traits* t : {objectI, classI, objectC, classC, scriptTraits}) t->resolveSignatures(toplevel);

    // 4. The five method tables, in this order.
    VTable* objectIVT = newVTable(objectI, nullptr, toplevel);
    VTable* classIVT = newVTable(classI, objectIVT, toplevel);
    VTable* objectCVT = newVTable(objectC, classIVT, toplevel);
    objectCVT->setIvtable(objectIVT);
    VTable* classCVT = newVTable(classC, classIVT, toplevel);
    classCVT->setIvtable(classIVT);
    VTable* globalVT = newVTable(scriptTraits, objectIVT, toplevel);

    // 5. Scope chains: the global's is empty (its code pushes the global itself); Object's class
    // sees the global; its instances and the class of classes see Object too; Class's instances
    // see Class as well.
    ScopeTypeChain* scriptTypes = scriptTypesOf(gc, scriptTraits);
    ScopeTypeChain* objectCTypes = typesOver(gc, objectC, nullptr, scriptTraits);
    ScopeTypeChain* objectITypes = typesOver(gc, objectI, objectCTypes, objectC);
    ScopeTypeChain* classCTypes = typesOver(gc, classC, objectCTypes, objectC);
    ScopeTypeChain* classITypes = typesOver(gc, classI, classCTypes, classC);
    objectC->setDeclaringScope(objectCTypes);
    objectI->setDeclaringScope(objectITypes);
    classC->setDeclaringScope(classCTypes);
    classI->setDeclaringScope(classITypes);
    ScopeChain* globalScope = ScopeChain::create(gc, globalVT, abcScope, scriptTypes, nullptr, dxns);
    ScopeChain* objectCScope = ScopeChain::create(gc, objectCVT, abcScope, objectCTypes, nullptr, dxns);
    ScopeChain* objectIScope = ScopeChain::create(gc, objectIVT, abcScope, objectITypes, nullptr, dxns);
    ScopeChain* classCScope = ScopeChain::create(gc, classCVT, abcScope, classCTypes, nullptr, dxns);
    ScopeChain* classIScope = ScopeChain::create(gc, classIVT, abcScope, classITypes, nullptr, dxns);
    objectIVT->link(objectIScope);
    classIVT->link(classIScope);
    objectCVT->link(objectCScope);
    classCVT->link(classCScope);
    globalVT->link(globalScope);

    // 6-7. The two class objects with their prototypes, then the global object; the chains'
    // outer scopes are filled before anything reads them.
    ClassClosure* objectClass = newRootClassObject(objectCVT);
    if (toplevel->objectClass() == nullptr) toplevel->setObjectClass(objectClass);
    for (ScopeChain* chain : {objectIScope, classCScope, classIScope}) chain->setScope(gc, 1, objectClass->toAtom());
    ClassClosure* classClass = newRootClassObject(classCVT);
    if (toplevel->classClass() == nullptr) toplevel->setClassClass(classClass);
    classIScope->setScope(gc, 2, classClass->toAtom());
    ZvmObject* objectPrototype = objectClass->prototypePtr();
    if (ZvmObject* classPrototype = classClass->prototypePtr()) {
        classPrototype->setDelegate(objectPrototype);
        objectClass->setDelegate(classPrototype);
        classClass->setDelegate(classPrototype);
    }
    auto* mainScript = new (gc) ScriptBinding(mainInit, globalScope);
    globalVT->setInit(mainScript);
    ZvmObject* global = mainScript->initGlobal();
    global->setDelegate(objectPrototype);
    for (ScopeChain* chain : {objectCScope, objectIScope, classCScope, classIScope}) {
        chain->setScope(gc, 0, global->toAtom());
    }

    // 8. A worker's isolate runs from here on.
    if (m_isolateRef != nullptr) isolateToplevelReady(m_isolateRef);

    // 9. The two classes' static initializers.
    for (ClassClosure* cls : {objectClass, classClass}) {
        if (MethodBinding* init = cls->vtable()->init()) {
            Atom argv[1] = {cls->toAtom()};
            init->invoke(0, argv);
        }
    }

    // 10. The environments of the pool's scripts, the main one first, exported to the domain.
    registerScriptEnvs(initScripts(toplevel, abcScope, mainScript), abcScope, pool->scripts().length());

    // 11. The main script defines the other classes; Error must exist afterwards.
    toplevel->setClassTable(ClassTable::create(gc, toplevel, mainScript, pool->classes().length()));
    Atom argv[1] = {global->toAtom()};
    mainScript->invoke(0, argv);
    toplevel->getBuiltinClass(Toplevel::kErrorClassIndex);

    // 12.
    if (m_executionManager != nullptr) m_executionManager->notifyAbcPrepared(abcScope);
    return toplevel;
}

MethodBinding* ZvmCore::initScript(Toplevel* toplevel, AbcScope* abcScope, Traits* scriptTraits) {
    zvm::GC* gc = m_gc;
    VTable* base = toplevel->objectClass() != nullptr ? toplevel->objectClass()->ivtable() : nullptr;
    scriptTraits->resolveSignatures(toplevel);
    VTable* vtable = newVTable(scriptTraits, base, toplevel);
    ScopeChain* scope =
        ScopeChain::create(gc, vtable, abcScope, scriptTypesOf(gc, scriptTraits), nullptr, defaultXmlNamespace());
    auto* env = new (gc) ScriptBinding(scriptTraits->init(), scope);
    vtable->setInit(env);
    return env;
}

MethodBinding* ZvmCore::handleActionPool(Toplevel* toplevel, AbcScope* abcScope) {
    AbcPool* pool = abcScope->pool();
    uint32_t count = pool->scripts().length();
    if (count == 0) toplevel->throwVerifyError(kNoEntryPointError);
    // The entry script is the last one and is prepared first.
    MethodBinding** envs = initScripts(
        toplevel, abcScope, initScript(toplevel, abcScope, pool->scripts().get(count - 1)->declaringTraits()));
    registerScriptEnvs(envs, abcScope, count);
    if (m_executionManager != nullptr) m_executionManager->notifyAbcPrepared(abcScope);
    return envs[0];
}

MethodBinding** ZvmCore::initScripts(Toplevel* toplevel, AbcScope* abcScope, MethodBinding* entry) {
    // Until the domain holds them, the bindings are reached only from here: in collected memory
    // that is scanned, so that making the next one cannot collect those made before.
    AbcPool* pool = abcScope->pool();
    const uint32_t count = pool->scripts().length();
    auto** envs = static_cast<MethodBinding**>(
        m_gc->alloc(count * sizeof(MethodBinding*), zvm::kGCZero | zvm::kGCContainsPointers));
    m_gc->writeBarrier(envs, reinterpret_cast<void**>(&envs[0]), entry);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        MethodBinding* env = initScript(toplevel, abcScope, pool->scripts().get(i)->declaringTraits());
        m_gc->writeBarrier(envs, reinterpret_cast<void**>(&envs[i + 1]), env);
    }
    return envs;
}

void ZvmCore::registerScriptEnvs(MethodBinding** envs, AbcScope* abcScope, uint32_t count) {
    std::vector<MethodBinding*> list(envs, envs + count);
    DomainManager(this).registerScriptEnvs(abcScope, list);
}

AbcPool* ZvmCore::parseActionBlock(const uint8_t* code, size_t length, Toplevel* toplevel, Domain* domain,
                                   const NativeLibrary* natives, ExecContext*, int32_t apiVersion) {
    return AbcDecoder::decode(this, AbcBuffer{code, length}, toplevel, domain, natives, apiVersion);
}

MethodBinding* ZvmCore::handleActionBlock(const uint8_t* code, size_t length, Toplevel* toplevel, Domain* domain,
                                          const NativeLibrary* natives, ExecContext* codeContext, int32_t apiVersion) {
    AbcPool* pool = parseActionBlock(code, length, toplevel, domain, natives, codeContext, apiVersion);
    // A block without scripts has no entry point: nothing is made for it.
    if (pool->scripts().length() == 0) toplevel->throwVerifyError(kNoEntryPointError);
    return handleActionPool(toplevel, AbcScope::create(pool, codeContext));
}
