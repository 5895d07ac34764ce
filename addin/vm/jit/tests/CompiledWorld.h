#pragma once
// The translator's world with the execution manager in place of the interpreting stand-in: the
// test manager (the small builtin library's methods as C++ entries, every other method through
// the manager's own paths and the real interpreter) with the JIT as its compiler.
#include "JitWorld.h"
#include "vm/core/AbcScope.h"
#include "vm/exec/testing/TestExecManager.h"
#include "vm/jit/JitCompiler.h"

class CompiledWorld : public JitWorld {
protected:
    TestNativeRegistry* installManager() override {
        jit = std::make_unique<JitCompiler>(core());
        execManager = new TestExecManager(core());
        execManager->setCompiler(jit.get());
        return execManager;
    }
    void runLastScript(AbcPool* pool, ExecContext* context, Atom* result) override {
        AbcScope* scope = keep(AbcScope::create(pool, context));
        ScriptBinding* script = keep(newTestScript(toplevel, pool, scope, execManager));
        // The initializer runs its own code, not the builtin library's class definitions.
        static_cast<TestNativeRegistry*>(execManager)->setNative(script->method(), nullptr);
        DomainManager(core()).registerScriptEnvs(scope, {script});
        Atom argv[1] = {script->initGlobal()->toAtom()};
        *result = script->invoke(0, argv);
    }
    void TearDown() override {
        // The code memory goes back while the page heap it came from is still up.
        jit.reset();
        JitWorld::TearDown();
    }
    VmConfig& config() { return core()->vmConfig(); }

    std::unique_ptr<JitCompiler> jit;
    TestExecManager* execManager = nullptr;
};
