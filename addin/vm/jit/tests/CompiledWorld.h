#pragma once
// The execution manager's test world with the real interpreter and the JIT as its compiler: the
// small builtin library's methods run as C++ entries, every other method takes the manager's own
// paths. Files are assembled from text; their script initializer runs its own code.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "vm/core/CompatFlags.h"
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
        // A fresh domain environment over the builtin library's, and with it 1024 bytes of zeroed
        // domain memory, per run.
        if (withDomainEnv) m_context.domainEnv = keep(DomainEnv::newDomainEnv(core(), pool->domain(), builtinEnv));
        std::string failure = error([&] {
            AbcScope* scope = keep(AbcScope::create(pool, &m_context));
            ScriptBinding* script = keep(newTestScript(toplevel, pool, scope, manager));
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

    std::unique_ptr<JitCompiler> jit;
    // The compatibility flags of the code run here (every bit: the countdown may start OSR).
    CompatFlags compat;
    // Without it scripts run outside any domain environment: every domain-memory access is out
    // of range, and the library's classes have no names.
    bool withDomainEnv = false;

private:
    ExecContext m_context{&compat, ZvmCore::kUnversioned, nullptr};
};
