#include "vm/exec/testing/InterpretingTestManager.h"

#include <csetjmp>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/DomainManager.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/exec/CodeWriter.h"
#include "vm/exec/Interpreter.h"
#include "vm/exec/Verifier.h"
#include "vm/exec/VerifyEnvironment.h"
#include "vm/exec/testing/VerifierHarness.h"

namespace {

// Errors are made from the toplevel's error classes; the declaring scopes of class and instance
// types are kept for as long as the manager lives (held for the collector), since a method is
// verified long after the code that created its class.
class ToplevelVerifyEnvironment : public VerifyEnvironment {
public:
    ToplevelVerifyEnvironment(ZvmCore* core, Toplevel* toplevel, HeldObjects* held,
                              std::unordered_map<const Traits*, ScopeTypeChain*>* scopes)
        : VerifyEnvironment(core), m_toplevel(toplevel), m_held(held), m_scopes(scopes) {}
    Toplevel* toplevel() override { return m_toplevel; }
    ::ErrorClass* errorClass(ErrorClass kind) override {
        uint32_t index = kind == kTypeError        ? Toplevel::kTypeErrorClassIndex
                         : kind == kReferenceError ? Toplevel::kReferenceErrorClassIndex
                                                   : Toplevel::kVerifyErrorClassIndex;
        return reinterpret_cast<::ErrorClass*>(m_toplevel->getBuiltinClass(index));
    }
    ScopeTypeChain* declaringScopeOf(Traits* type) override {
        auto found = m_scopes->find(type);
        return found != m_scopes->end() ? found->second : nullptr;
    }
    void setDeclaringScope(Traits* type, ScopeTypeChain* scope) override {
        if (type == nullptr) return;
        (*m_scopes)[type] = m_held->hold(scope);
        m_held->hold(type);
    }

private:
    Toplevel* m_toplevel;
    HeldObjects* m_held;
    std::unordered_map<const Traits*, ScopeTypeChain*>* m_scopes;
};

// What a verification leaves: the handler table and whether it threw.
struct VerifyRun {
    Verifier* verifier;
    NullCodeWriter* writer;
    bool failed;
};

// In a function of its own so that nothing the long jump could lose lives in the caller.
[[gnu::noinline]] void runVerifier(ZvmCore* core, VerifyRun* run) {
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) == 0) {
        run->verifier->verify(run->writer);
        frame.endTry();
        run->failed = false;
        return;
    }
    frame.beginCatch();
    run->failed = true;
}

}  // namespace

void InterpretingTestManager::notifyMethodBinding(MethodBinding* binding) {
    TestExecutionManager::notifyMethodBinding(binding);
    MethodInfo* method = binding->method();
    if (method->pool() != nullptr && !method->pool()->isBuiltin() && method->bodyPos() != nullptr) {
        binding->setEntry(&enter);
    }
}

void InterpretingTestManager::verify(MethodBinding* binding) {
    MethodInfo* method = binding->method();
    ZvmCore* core = binding->core();
    Toplevel* toplevel = binding->toplevel();
    method->resolveSignature(toplevel);
    if (m_held == nullptr) m_held = std::make_unique<HeldObjects>(core->gc());
    auto* env = new ToplevelVerifyEnvironment(core, toplevel, m_held.get(), &m_scopes);
    VerifyRun run{new Verifier(method, method->getMethodSignature(), env), new NullCodeWriter(), true};
    runVerifier(core, &run);
    if (!run.failed) method->setExceptions(run.verifier->exceptionHandlers());
    delete run.verifier;
    delete run.writer;
    delete env;
    if (run.failed) core->throwException(core->pendingException());
    m_verified.insert(method);
}

Atom InterpretingTestManager::enter(MethodBinding* binding, int32_t argc, Atom* argv) {
    auto* self = static_cast<InterpretingTestManager*>(binding->core()->executionManager());
    MethodInfo* method = binding->method();
    if (self->m_verified.count(method) == 0) self->verify(binding);
    MethodSignature* signature = method->getMethodSignature();
    if (argc < signature->requiredParamCount() || (argc > signature->paramCount() && !signature->allowExtraArgs())) {
        binding->throwArgumentCountError(argc);
    }
    Toplevel* toplevel = binding->toplevel();
    for (int32_t i = 1; i <= argc && i <= signature->paramCount(); ++i) {
        if (Traits* type = signature->paramTraits(i)) argv[i] = toplevel->coerce(argv[i], type);
    }
    Traits* declarer = method->declaringTraits();
    if (declarer != nullptr && declarer->init() == method && atomKind(argv[0]) == kObjectType && !atomIsNull(argv[0])) {
        declarer->visitInitBody([](void* context, uint32_t slot, Traits*,
                                   Atom value) { static_cast<ZvmObject*>(context)->setSlotAtom(slot, value); },
                                atomPtr(argv[0]), toplevel, declarer->getTraitsBindings());
    }
    return interpretAbcMethod(binding, argc, argv);
}

ScriptBinding* runInterpretedScript(Toplevel* toplevel, AbcPool* pool, ExecContext* context, Atom* result) {
    // The test toplevel's script binding; the native it records for the initializer is never used,
    // since this manager interprets every method outside the builtin library.
    auto* manager = static_cast<TestExecutionManager*>(pool->core()->executionManager());
    AbcScope* abcScope = AbcScope::create(pool, context);
    ScriptBinding* script = newTestScript(toplevel, pool, abcScope, manager);
    // The file's names resolve to its script, as the loader registers them.
    if (context != nullptr && context->domainEnv != nullptr)
        DomainManager(pool->core()).registerScriptEnvs(abcScope, {script});
    ZvmObject* global = script->initGlobal();
    Atom argv[1] = {global->toAtom()};
    Atom value = script->invoke(0, argv);
    if (result != nullptr) *result = value;
    return script;
}
