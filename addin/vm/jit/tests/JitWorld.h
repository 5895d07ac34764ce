#pragma once
// A world for the translator's tests: an engine, the toplevel over the small builtin library with
// the interpreting test manager, and files written as assembler text loaded into child domains.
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
#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/core/testing/ThrownError.h"
#include "vm/exec/testing/InterpretingTestManager.h"
#include "vm/exec/testing/VerifierHarness.h"

class JitWorld : public ::testing::Test {
protected:
    void SetUp() override {
        m_engine = std::make_unique<TestEngine>();
        core()->defaultApiVersion = ZvmCore::kUnversioned;
        m_held = std::make_unique<HeldObjects>(m_engine->gc());
        m_model = std::make_unique<TraitsTypeModel>(core());
        TestNativeRegistry* registry = installManager();
        root = keep(Domain::newDomain(core(), nullptr));
        TestWorld world = bootTestToplevel(core(), root, registry);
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
        m_engine.reset();
    }
    // The execution manager the world runs with; the engine deletes it.
    virtual TestNativeRegistry* installManager() {
        manager = new InterpretingTestManager(core());
        return manager;
    }
    // Runs the last script of the pool, its result in *result.
    virtual void runLastScript(AbcPool* pool, ExecContext* context, Atom* result) {
        keep(runInterpretedScript(toplevel, pool, context, result));
    }
    TestZvmCore* core() { return m_engine->core(); }
    template <class T>
    T* keep(T* object) {
        return m_held->hold(object);
    }
    Atom keepAtom(Atom a) { return m_held->holdAtom(a); }

    // The file loaded with the toplevel in a child domain; null with a test failure when refused.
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
    // Runs the pool's script in the interpreter: the typed text of its result or of its error.
    std::string runScript(AbcPool* pool) {
        static Atom result;
        result = kEmptyAtom;
        ExecContext* context = m_contexts.back().get();
        bool returned = runInFrame(core(), [&] { runLastScript(pool, context, &result); });
        if (!returned) {
            Atom thrown = keepAtom(core()->pendingException()->value());
            auto* object = atomKind(thrown) == kObjectType && !atomIsNull(thrown)
                               ? static_cast<ZvmObject*>(atomPtr(thrown))
                               : nullptr;
            auto* error = dynamic_cast<ErrorObject*>(object);
            return error != nullptr ? "error " + std::to_string(error->errorId()) : "thrown";
        }
        return typed(keepAtom(result));
    }
    // Numbers as "number 5", "number -0", "number NaN", whether held as an integer atom or a
    // boxed double (the interpreter keeps integral results as integer atoms); "true", "false",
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
    InterpretingTestManager* manager = nullptr;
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
