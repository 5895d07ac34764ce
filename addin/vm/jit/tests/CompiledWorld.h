#pragma once
// A world for methods run through the execution manager with the JIT as its compiler: an engine,
// the toplevel over the small builtin library with the test manager (the library's methods as C++
// entries, every other method through the manager's own paths and the real interpreter), and files
// written as assembler text, loaded into child domains.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AsmFile.h"
#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/CompatFlags.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/DomainManager.h"
#include "vm/core/Exception.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/core/testing/ThrownError.h"
#include "vm/exec/testing/TestExecManager.h"
#include "vm/exec/testing/VerifierHarness.h"
#include "vm/jit/JitCompiler.h"

class CompiledWorld : public ::testing::Test {
protected:
    void SetUp() override {
        m_engine = std::make_unique<TestEngine>();
        core()->defaultApiVersion = ZvmCore::kUnversioned;
        m_held = std::make_unique<HeldObjects>(m_engine->gc());
        m_model = std::make_unique<TraitsTypeModel>(core());
        jit = std::make_unique<JitCompiler>(core());
        manager = new TestExecManager(core());
        manager->setCompiler(jit.get());
        root = keep(Domain::newDomain(core(), nullptr));
        TestWorld world = bootTestToplevel(core(), root, manager);
        keep(world.builtins);
        builtinEnv = keep(world.env);
        toplevel = keep(world.toplevel);
        keep(world.script);
        DomainManager(core()).registerScriptEnvs(world.script->abcScope(), {world.script});
        compat = core()->defaultBugCompatibility();
    }
    void TearDown() override {
        m_model.reset();
        m_held.reset();
        // The code memory goes back before the page heap it came from.
        jit.reset();
        m_engine.reset();
    }
    TestZvmCore* core() { return m_engine->core(); }
    VmConfig& config() { return core()->vmConfig(); }
    template <class T>
    T* keep(T* object) {
        return m_held->hold(object);
    }
    Atom keepAtom(Atom a) { return m_held->holdAtom(a); }

    // The file loaded with the toplevel in a child domain; null with a test failure when refused.
    // Methods take the run mode in force when they are first called.
    AbcPool* load(const std::string& text) {
        m_files.push_back(assembleText(text));
        const std::vector<uint8_t>& bytes = m_files.back();
        Domain* domain = keep(Domain::newDomain(core(), root));
        DomainEnv* env = keep(DomainEnv::newDomainEnv(core(), domain, builtinEnv));
        m_contexts.push_back(std::make_unique<ExecContext>(ExecContext{&compat, ZvmCore::kUnversioned, env}));
        AbcPool* pool = nullptr;
        bool loaded = runInFrame(core(), [&] {
            pool = AbcDecoder::decode(core(), AbcBuffer{bytes.data(), bytes.size()}, toplevel, domain, nullptr, 0);
        });
        EXPECT_TRUE(loaded) << "the loader refused the file";
        return keep(pool);
    }
    // Runs the pool's script: the typed text of its result, or "TypeError 1034" for an error.
    std::string runScript(AbcPool* pool) {
        static Atom result;
        result = kEmptyAtom;
        ExecContext* context = m_contexts.back().get();
        bool returned = runInFrame(core(), [&] {
            AbcScope* scope = keep(AbcScope::create(pool, context));
            ScriptBinding* script = keep(newTestScript(toplevel, pool, scope, manager));
            // The initializer runs its own code, not the builtin library's class definitions.
            static_cast<TestNativeRegistry*>(manager)->setNative(script->method(), nullptr);
            DomainManager(core()).registerScriptEnvs(scope, {script});
            Atom argv[1] = {script->initGlobal()->toAtom()};
            result = script->invoke(0, argv);
        });
        if (!returned) return thrownText(keep(core()->pendingException()));
        return typed(keepAtom(result));
    }
    std::string thrownText(Exception* exception) {
        ThrownError t = readThrown(exception);
        keepAtom(t.value);
        return t.className.empty() ? "thrown" : t.className + " " + std::to_string(t.id);
    }
    // Numbers as "number 5" whether an integer atom or a boxed double; "true", "false",
    // "undefined", "null", "string <text>", "other".
    std::string typed(Atom a) {
        if (a == kUndefinedAtom) return "undefined";
        if (atomIsNull(a)) return "null";
        switch (atomKind(a)) {
            case kIntegerType:
            case kDoubleType: {
                double d = atomKind(a) == kIntegerType ? static_cast<double>(atomToInt(a)) : ZvmCore::atomToDouble(a);
                if (std::isnan(d)) return "number NaN";
                char text[40];
                std::snprintf(text, sizeof text, "number %.17g", d);
                return text;
            }
            case kBooleanType: return a == kTrueAtom ? "true" : "false";
            case kStringType: return "string " + latin1Text(static_cast<String*>(atomPtr(a)));
            default: return "other";
        }
    }

    CompatFlags compat;
    std::unique_ptr<JitCompiler> jit;
    TestExecManager* manager = nullptr;
    Domain* root = nullptr;
    DomainEnv* builtinEnv = nullptr;
    Toplevel* toplevel = nullptr;

private:
    std::unique_ptr<TestEngine> m_engine;
    std::unique_ptr<HeldObjects> m_held;
    std::unique_ptr<TraitsTypeModel> m_model;
    std::vector<std::vector<uint8_t>> m_files;
    std::vector<std::unique_ptr<ExecContext>> m_contexts;
};
