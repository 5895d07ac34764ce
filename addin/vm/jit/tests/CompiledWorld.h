#pragma once
// The execution manager's test world with the real interpreter and the JIT as its compiler: the
// small builtin library's methods run as C++ entries, every other method takes the manager's own
// paths. Files are assembled from text; their script initializer runs its own code.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vm/core/CompatFlags.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/DomainManager.h"
#include "vm/exec/Interpreter.h"
#include "vm/exec/testing/ExecWorld.h"
#include "vm/jit/JitCompiler.h"

class CompiledWorld : public ExecWorld {
protected:
    void SetUp() override {
        ExecWorld::SetUp();
        jit = std::make_unique<JitCompiler>(core());
        manager->setInterpreter(&interpretAbcMethod);
        manager->setCompiler(jit.get());
        compat = core()->defaultBugCompatibility();
        // The builtin script's names (Object, the error classes) resolve from the files' code.
        DomainManager(core()).registerScriptEnvs(builtinScript->abcScope(), {builtinScript});
    }
    void TearDown() override {
        // The code memory goes back while the page heap it came from is still up.
        jit.reset();
        ExecWorld::TearDown();
    }

    // Runs the pool's script initializer: the text of its result, or "TypeError 1034".
    std::string runMain(AbcPool* pool) {
        static Atom result;
        result = kEmptyAtom;
        // The file's own domain over the builtin library's, where its script's names resolve.
        DomainEnv* env = keep(DomainEnv::newDomainEnv(core(), pool->domain(), builtinEnv));
        m_contexts.push_back(std::make_unique<ExecContext>(ExecContext{&compat, ZvmCore::kUnversioned, env}));
        ExecContext* context = m_contexts.back().get();
        std::string failure = error([&] {
            AbcScope* scope = keep(AbcScope::create(pool, context));
            ScriptBinding* script = keep(newTestScript(toplevel, pool, scope, manager));
            DomainManager(core()).registerScriptEnvs(scope, {script});
            // Its own code, not the builtin library's class definitions.
            static_cast<TestNativeRegistry*>(manager)->setNative(script->method(), nullptr);
            Atom argv[1] = {script->initGlobal()->toAtom()};
            result = script->invoke(0, argv);
        });
        return failure.empty() ? valueText(keepAtom(result)) : failure;
    }
    // Numbers as "number 5" whether an integer atom or a boxed double; "true", "false",
    // "undefined", "null", "string <text>", "other".
    std::string valueText(Atom a) {
        if (a == kUndefinedAtom) return "undefined";
        if (atomIsNull(a)) return "null";
        if (atomKind(a) == kBooleanType) return a == kTrueAtom ? "true" : "false";
        if (atomKind(a) == kStringType) return "string " + text(static_cast<String*>(atomPtr(a)));
        if (atomKind(a) != kIntegerType && atomKind(a) != kDoubleType) return "other";
        const double d = core()->number(a);
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "number %.17g", d);
        return std::isnan(d) ? "number NaN" : buffer;
    }
    VmConfig& config() { return vmConfig(); }
    // The policies compiled code is checked under, each against interpret-only: run mode 1, mixed
    // mode and run mode 1 hardened.
    struct Policy {
        RunMode mode;
        uint16_t flags;
    };
    static constexpr Policy kCompiledPolicies[] = {{kRunCompileAll, VmConfig::kJitCse},
                                                   {kRunMixed, VmConfig::kJitCse},
                                                   {kRunCompileAll, VmConfig::kJitCse | VmConfig::kJitHardening}};

    std::unique_ptr<JitCompiler> jit;
    // The compatibility flags of the code run here (every bit: the countdown may start OSR).
    CompatFlags compat;

private:
    std::vector<std::unique_ptr<ExecContext>> m_contexts;
};
