#include "vm/exec/ExecManager.h"

#include <csetjmp>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/AbcTrustedRead.h"
#include "vm/core/BuiltinType.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/ArgumentCoercion.h"
#include "vm/exec/FrameState.h"
#include "vm/exec/InterfaceDispatch.h"
#include "vm/exec/Interpreter.h"
#include "vm/exec/MethodCompiler.h"
#include "vm/exec/ToplevelVerifyEnvironment.h"
#include "vm/exec/Verifier.h"

namespace {

uint32_t processSeed() {
    ZvmCore::initRandomPool();
    const uint8_t* pool = ZvmCore::randomPool();
    return uint32_t{pool[0]} | uint32_t{pool[1]} << 8 | uint32_t{pool[2]} << 16 | uint32_t{pool[3]} << 24;
}

// The body's exception count is not zero (the body was checked when it was loaded).
bool bodyHasHandlers(MethodInfo* method) {
    const uint8_t* at = method->bodyPos();
    AbcPool* pool = method->pool();
    if (at == nullptr || pool == nullptr || at < pool->abcStart() || at >= pool->abcEnd()) return false;
    const uint8_t* end = pool->abcEnd();
    for (int i = 0; i < 4; ++i) readCheckedU30(at, end);
    uint32_t codeLength = readCheckedU30(at, end);
    if (codeLength > static_cast<uint32_t>(end - at)) return false;
    at += codeLength;
    return at < end && readCheckedU30(at, end) != 0;
}

bool isStaticInitializer(MethodInfo* method) {
    Traits* declarer = method->declaringTraits();
    if (declarer == nullptr || declarer->init() != method) return false;
    return declarer->posType() == Traits::kScriptTraits || declarer->posType() == Traits::kClassTraits;
}

// What the body and the declarer say of the method, once they are read: a method is made before
// either, so its first binding asks again.
uint32_t bodyFlags(MethodInfo* method) {
    uint32_t flags = 0;
    if (bodyHasHandlers(method)) flags |= MethodInfo::kHasExceptions;
    if (isStaticInitializer(method)) flags |= MethodInfo::kStaticInit;
    return flags;
}

bool returnsNumber(MethodSignature* signature) {
    Traits* type = signature != nullptr ? signature->returnTraits() : nullptr;
    return type != nullptr && type->builtinType() == kBuiltinNumber;
}

}  // namespace

ExecManager::ExecManager(ZvmCore* core)
    : ExecutionManager(core), m_interpreter(&interpretAbcMethod), m_random(processSeed()) {
    setExecLayer();
    core->setExecutionManager(this);
}

ExecManager::~ExecManager() = default;

VmConfig& ExecManager::config() const { return core()->vmConfig(); }

void ExecManager::notifyMethodCreated(MethodInfo* method, const NativeMethodEntry* native) {
    initMethod(method, native);
}

void ExecManager::notifyMethodBinding(MethodBinding* binding) { initBinding(binding); }

void ExecManager::notifyVTableLinked(VTable* vtable) { initDispatchTable(vtable); }

void ExecManager::initDispatchTable(VTable* vtable) {
    // Only compiled code calls through the slots.
    if (config().runMode == kRunInterpretOnly) return;
    InterfaceDispatch::initDispatchTable(vtable);
}

void ExecManager::initMethod(MethodInfo* method, const NativeMethodEntry* native) {
    if (native != nullptr) method->setNativeThunks(native);
    uint32_t flags = method->flags();
    uint8_t execFlags = method->execFlags() | MethodInfo::kExecInitialized;
    if (native != nullptr) flags |= MethodInfo::kUnboxedArgs;
    flags |= bodyFlags(method);
    if ((flags & MethodInfo::kNative) == 0) {
        const VmConfig& c = config();
        int32_t countdown = c.runMode != kRunMixed || !c.osrEnabled ? 0 : static_cast<int32_t>(c.osrThreshold);
        method->setCountdown(countdown);
        if (countdown != 0) {
            execFlags |= MethodInfo::kCountdownActive;
        } else {
            execFlags &= static_cast<uint8_t>(~MethodInfo::kCountdownActive);
        }
    }
    method->setFlags(flags);
    method->setExecFlags(execFlags);
    method->setNativeEntry(nullptr);
    method->setInvoker(nullptr);
    // A native too starts with the first-call entries: its thunk is chosen on its first call, by
    // whether a call hook is attached then.
    if (method->isResolved()) notifyMethodResolved(method);
}

void ExecManager::notifyMethodResolved(MethodInfo* method) {
    method->setInvoker(&verifyInvoke);
    if (returnsNumber(method->getMethodSignature())) {
        method->setNativeEntry(MethodInfo::entryCast<NativeEntry>(&verifyEnterNumber));
    } else {
        method->setNativeEntry(&verifyEnter);
    }
}

void ExecManager::initBinding(MethodBinding* binding) {
    MethodInfo* method = binding->method();
    if ((method->execFlags() & MethodInfo::kExecInitialized) == 0) {
        initMethod(method, method->nativeThunks());
    } else {
        method->setFlags(method->flags() | bodyFlags(method));
    }
    // Entries of a method made before it had a signature are the first-call ones.
    if (method->invoker() == nullptr) method->setInvoker(&verifyInvoke);
    binding->setEntry(&delegateEntry);
}

void ExecManager::verifyMethod(MethodInfo* method, Toplevel* toplevel, AbcScope* scope,
                               ScopeTypeChain* declaringScope) {
    if (!method->isResolved()) method->resolveSignature(toplevel);
    MethodSignature* signature = method->getMethodSignature();
    if (hostEntry(method) != nullptr) {
        method->setInvoker(&hostInvoker);
        method->setNativeEntry(nullptr);
        return;
    }
    if ((method->flags() & MethodInfo::kNative) != 0) {
        // The frame-recording thunk while a sampler is attached, so that it sees native frames.
        const NativeMethodEntry* row = method->nativeThunks();
        NativeThunk thunk = row != nullptr ? row->thunk : nullptr;
        if (row != nullptr && row->framedThunk != nullptr && core()->hookInstalled()) thunk = row->framedThunk;
        setNative(method, thunk);
        return;
    }
    if (shouldCompile(scope, method, signature)) {
        verifyAndCompile(method, signature, toplevel, scope, declaringScope, nullptr);
    } else {
        verifyAndInterpret(method, signature, toplevel, scope, declaringScope);
    }
}

bool ExecManager::shouldCompile(AbcScope* scope, MethodInfo* method, MethodSignature* signature) {
    switch (config().runMode) {
    case kRunCompileAll: return true;
    case kRunInterpretOnly: return false;
    default: break;
    }
    if (signature->frameSize() > kMaxCompiledFrameSize) return false;
    // Started interpreted, compiled later by its countdown.
    if (isOsrEligible(scope, method, signature)) return false;
    return (method->flags() & MethodInfo::kStaticInit) == 0;
}

bool ExecManager::isOsrEligible(AbcScope* scope, MethodInfo* method, MethodSignature* signature) {
    if ((method->execFlags() & MethodInfo::kCountdownActive) == 0) return false;
    if ((method->flags() & (MethodInfo::kCompileFailed | MethodInfo::kHasExceptions)) != 0) return false;
    if (signature->frameSize() > kMaxCompiledFrameSize) return false;
    if (method->pool() == nullptr || method->pool()->isBuiltin()) return false;
    ExecContext* context = scope != nullptr ? scope->execContext() : nullptr;
    const CompatFlags* compat =
        context != nullptr && context->compat != nullptr ? context->compat : &core()->defaultBugCompatibility();
    return compat->has(kOsrCompatBit);
}

// The verifier run inside a frame of its own; the error it threw, or null. Nothing here has a
// destructor across the verification.
static Exception* runVerifier(ZvmCore* core, MethodInfo* method, MethodSignature* signature, Toplevel* toplevel,
                              AbcScope* scope, ScopeTypeChain* declaringScope, CodeWriter* writer) {
    ToplevelVerifyEnvironment* env = new ToplevelVerifyEnvironment(core, toplevel, scope);
    env->setDeclaringScopeOf(method, declaringScope);
    Verifier* verifier = new Verifier(method, signature, env);
    Exception* thrown = nullptr;
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) == 0) {
        verifier->verify(writer);
        frame.endTry();
    } else {
        frame.beginCatch();
        thrown = core->pendingException();
    }
    delete verifier;
    delete env;
    return thrown;
}

void ExecManager::verifyCommon(MethodInfo* method, MethodSignature* signature, Toplevel* toplevel, AbcScope* scope,
                               ScopeTypeChain* declaringScope, CodeWriter* writer) {
    Exception* thrown = runVerifier(core(), method, signature, toplevel, scope, declaringScope, writer);
    if (thrown != nullptr) {
        writer->releaseResources();
        core()->throwException(thrown);
    }
}

void ExecManager::verifyAndCompile(MethodInfo* method, MethodSignature* signature, Toplevel* toplevel, AbcScope* scope,
                                   ScopeTypeChain* declaringScope, OsrState* osr) {
    MethodTranslator* translator =
        m_compiler != nullptr ? m_compiler->newTranslator(method, signature, toplevel, osr) : nullptr;
    // Without a compiler the method is still verified, so its errors reach the caller.
    CodeWriter* writer = translator != nullptr ? static_cast<CodeWriter*>(translator) : new NullCodeWriter;
    Exception* thrown = runVerifier(core(), method, signature, toplevel, scope, declaringScope, writer);
    if (thrown != nullptr) writer->releaseResources();
    NativeEntry code = thrown == nullptr && translator != nullptr ? translator->finishedCode() : nullptr;
    delete writer;
    if (thrown != nullptr) core()->throwException(thrown);
    if (code != nullptr) {
        method->setFlags((method->flags() & ~MethodInfo::kInterpreted) | MethodInfo::kCompiled |
                         MethodInfo::kUnboxedArgs);
        method->setNativeEntry(code);
        bool thunk = m_compiler->qualifiesForInvoker(method, signature);
        method->setInvoker(thunk ? &compileInvokerNext : &genericInvoker);
        return;
    }
    if (config().compileFailureFatal) {
        // The value first: the exception is allocated before its constructor's arguments are made.
        Atom message = core()->newConstantString("JIT failed")->toAtom();
        Exception* failure = new (core()->gc()) Exception(message);
        failure->setFlags(failure->flags() | Exception::kExitException);
        core()->throwException(failure);
    }
    setInterpreted(method, signature, false);
    method->setFlags(method->flags() | MethodInfo::kCompileFailed);
}

void ExecManager::verifyAndInterpret(MethodInfo* method, MethodSignature* signature, Toplevel* toplevel,
                                     AbcScope* scope, ScopeTypeChain* declaringScope) {
    bool eligible = isOsrEligible(scope, method, signature);
    CodeWriter* writer = new NullCodeWriter;
    Exception* thrown = runVerifier(core(), method, signature, toplevel, scope, declaringScope, writer);
    if (thrown != nullptr) writer->releaseResources();
    delete writer;
    if (thrown != nullptr) core()->throwException(thrown);
    setInterpreted(method, signature, eligible);
}

void ExecManager::setInterpreted(MethodInfo* method, MethodSignature* signature, bool countdownVariant) {
    int32_t index = (countdownVariant ? 4 : 0) + (method->isClassInitializerOf() ? 2 : 0);
    bool typed = false;
    for (int32_t i = 1; i <= signature->paramCount() && !typed; ++i) typed = signature->paramTraits(i) != nullptr;
    method->setInvoker(interpretedInvoker(index + (typed ? 1 : 0)));
    method->setFlags(method->flags() | MethodInfo::kInterpreted);
    if (canCompile()) {
        method->setNativeEntry(interpretedNativeEntry(index + (returnsNumber(signature) ? 1 : 0)));
        if (!countdownVariant) method->setCountdown(0);
    } else {
        // Only the interpreter calls it.
        method->setNativeEntry(nullptr);
    }
}

void ExecManager::setNative(MethodInfo* method, NativeThunk thunk) {
    // The thunks take atoms and convert them to the declared types themselves, so callers with
    // atoms call them directly; a compiled invoker would only unbox what the thunk boxes again.
    // Compiled callers reach the thunk through a native entry that boxes their area.
    const NativeMethodEntry* row = method->nativeThunks();
    bool framed = thunk != nullptr && row != nullptr && thunk == row->framedThunk && thunk != row->thunk;
    bool number = returnsNumber(method->getMethodSignature());
    if (thunk == nullptr) {
        method->setInvoker(&missingNativeInvoker);
        method->setNativeEntry(number ? MethodInfo::entryCast<NativeEntry>(&missingNativeEntryNumber)
                                      : &missingNativeEntry);
    } else {
        method->setInvoker(nativeThunkInvoker(framed));
        method->setNativeEntry(nativeThunkEntry(framed, number));
    }
    method->setFlags(method->flags() | MethodInfo::kUnboxedArgs);
}

bool ExecManager::enterByOsr(MethodBinding* binding, Atom* frameSlots, MethodSignature* signature, const uint8_t* pc,
                             Atom* result) {
    MethodInfo* method = binding->method();
    OsrState state;
    state.pc = pc;
    state.frameSlots = frameSlots;
    state.result = result;
    verifyAndCompile(method, signature, binding->toplevel(), binding->abcScope(), binding->scope()->scopeTraits(),
                     &state);
    binding->setEntry(method->invoker());
    if ((method->flags() & MethodInfo::kCompileFailed) != 0) {
        FrameState::destroy(state.frameState);
        state.frameState = nullptr;
        return false;
    }
    m_osrInProgress = &state;
    int32_t argc = signature->requiredParamCount();
    auto* area = reinterpret_cast<uint64_t*>(frameSlots);
    uint64_t word;
    if (returnsNumber(signature)) {
        word = ArgumentCoercion::doubleWord(
            MethodInfo::entryCast<MethodInfo::NativeDoubleEntry>(method->nativeEntry())(binding, argc, area));
    } else {
        word = method->nativeEntry()(binding, argc, area);
    }
    // The compiled prologue took the state and freed its frame-state copy; a prologue that did
    // not leaves both here.
    m_osrInProgress = nullptr;
    FrameState::destroy(state.frameState);
    state.frameState = nullptr;
    *result = ArgumentCoercion::boxResult(core(), word, signature->returnTraits());
    return true;
}

uint64_t ExecManager::unboxForOsr(Atom atom, const Traits* type) {
    // Cells of atom storage (untyped, Object, void, null) keep the atom itself.
    if (type == nullptr || Traits::valueStorageType(type->builtinType()) == Traits::kStoreAtom) return atom;
    return ArgumentCoercion::receiverToNative(atom, type);
}

bool ExecManager::adaptOsrFrame(uint64_t* cells, uint8_t* tags) {
    OsrState* osr = m_osrInProgress;
    if (osr == nullptr || osr->frameState == nullptr) return false;
    // Taken once: a call the method makes later enters its own prologue without a replacement.
    m_osrInProgress = nullptr;
    FrameState* state = osr->frameState;
    auto convert = [&](uint32_t i) {
        const Traits* type = state->value(i).traits;
        cells[i] = unboxForOsr(osr->frameSlots[i], type);
        tags[i] =
            static_cast<uint8_t>(type != nullptr ? Traits::valueStorageType(type->builtinType()) : Traits::kStoreAtom);
    };
    const uint32_t live = state->scopeBase + state->scopeDepth;
    for (uint32_t i = 0; i < live; ++i) convert(i);
    // Scope entries not pushed at the loop header.
    for (uint32_t i = live; i < state->stackBase; ++i) {
        cells[i] = 0;
        tags[i] = Traits::kStoreAtom;
    }
    for (uint32_t k = 0; k < state->stackDepth; ++k) convert(state->stackBase + k);
    FrameState::destroy(state);
    osr->frameState = nullptr;
    return true;
}
