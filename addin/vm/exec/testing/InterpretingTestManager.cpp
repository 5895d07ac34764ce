#include "vm/exec/testing/InterpretingTestManager.h"

#include <csetjmp>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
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

namespace {

// Errors are made from the toplevel's error classes.
class ToplevelVerifyEnvironment : public VerifyEnvironment {
public:
    ToplevelVerifyEnvironment(ZvmCore* core, Toplevel* toplevel) : VerifyEnvironment(core), m_toplevel(toplevel) {}
    Toplevel* toplevel() override { return m_toplevel; }
    ::ErrorClass* errorClass(ErrorClass kind) override {
        uint32_t index = kind == kTypeError         ? Toplevel::kTypeErrorClassIndex
                         : kind == kReferenceError ? Toplevel::kReferenceErrorClassIndex
                                                   : Toplevel::kVerifyErrorClassIndex;
        return reinterpret_cast<::ErrorClass*>(m_toplevel->getBuiltinClass(index));
    }

private:
    Toplevel* m_toplevel;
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
    auto* env = new ToplevelVerifyEnvironment(core, toplevel);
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
        declarer->visitInitBody(
            [](void* context, uint32_t slot, Traits*, Atom value) {
                static_cast<ZvmObject*>(context)->setSlotAtom(slot, value);
            },
            atomPtr(argv[0]), toplevel, declarer->getTraitsBindings());
    }
    return interpretAbcMethod(binding, argc, argv);
}

ScriptBinding* runInterpretedScript(Toplevel* toplevel, AbcPool* pool, ExecContext* context, Atom* result) {
    zvm::GC* gc = pool->core()->gc();
    MethodInfo* init = pool->scripts().get(pool->scripts().length() - 1);
    Traits* scriptTraits = init->declaringTraits();
    scriptTraits->resolveSignatures(toplevel);
    VTable* vtable = VTable::create(scriptTraits, nullptr, toplevel);
    ScopeTypeChain* types = ScopeTypeChain::create(gc, scriptTraits, nullptr, nullptr, 0, nullptr, nullptr);
    ScopeChain* scope =
        ScopeChain::create(gc, vtable, AbcScope::create(pool, context), types, nullptr, pool->core()->publicNamespace());
    auto* script = new (gc) ScriptBinding(init, scope);
    ZvmObject* global = script->initGlobal();
    Atom argv[1] = {global->toAtom()};
    Atom value = script->invoke(0, argv);
    if (result != nullptr) *result = value;
    return script;
}
