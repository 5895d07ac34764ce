#pragma once
// A test world for the verifier: a page heap, a collector, an engine with the loader's type
// model and the small builtin library, files assembled and decoded as the loader does, and a run
// of the verifier inside an exception frame that reports the error it threw. Errors are made by
// an error constructor that returns the id, and the pool's own refusals (which have no toplevel
// to report through yet) are thrown the same way, as VerifyErrors.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vm/core/AbcPool.h"
#include "vm/core/Domain.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/ExceptionHandlerTable.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/exec/CodeWriter.h"
#include "vm/exec/Verifier.h"
#include "vm/exec/VerifyEnvironment.h"
#include "vm/exec/testing/AsmFile.h"
#include "vm/exec/testing/VerifierHarness.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"

namespace verifierworld {

inline ZvmCore* g_core = nullptr;
inline int32_t g_errorId = 0;
inline void* g_errorClass = nullptr;

inline Atom constructError(::ErrorClass* errorClass, Atom, Atom id) {
    g_errorClass = errorClass;
    g_errorId = static_cast<int32_t>(atomToInt(id));
    return id;
}

// The pool's refusals, thrown as the toplevel will throw them.
inline void throwPoolError(int32_t id) {
    g_core->throwErrorV(reinterpret_cast<::ErrorClass*>(uintptr_t{VerifyEnvironment::kVerifyError}), id);
}

}  // namespace verifierworld

// Error classes are the kinds themselves, so a test can tell a TypeError from a VerifyError.
class TestVerifyEnvironment : public VerifyEnvironment {
public:
    using VerifyEnvironment::VerifyEnvironment;
    ::ErrorClass* errorClass(ErrorClass kind) override { return reinterpret_cast<::ErrorClass*>(uintptr_t(kind)); }
};

// The outcome of one verification: 0 when accepted, else the error id and its class.
struct VerifyOutcome {
    int32_t id = 0;
    int32_t errorClass = 0;
};

class VerifierWorld : public ::testing::Test {
protected:
    void SetUp() override {
        // With QUENTH_ADDIN_GC=greedy a type, chain or table that only a frame state points to is
        // swept at once.
        m_engine = std::make_unique<TestEngine>();
        m_held = std::make_unique<HeldObjects>(m_engine->gc());
        m_model = std::make_unique<TraitsTypeModel>(core());
        verifierworld::g_core = core();
        m_previousFatal = setFatalVmErrorHandler(&verifierworld::throwPoolError);
        ZvmCore::setErrorConstructor(&verifierworld::constructError);
        m_root = keep(Domain::newDomain(core(), nullptr));
        // The builtins load with no frame armed: a refusal there is a broken test library.
        keep(loadTestBuiltins(core(), m_root));
    }
    void TearDown() override {
        ZvmCore::setErrorConstructor(nullptr);
        setFatalVmErrorHandler(m_previousFatal);
        verifierworld::g_core = nullptr;
        m_model.reset();
        m_held.reset();
        m_engine.reset();
    }

    TestZvmCore* core() { return m_engine->core(); }

    template <class T>
    T* keep(T* object) {
        return m_held->hold(object);
    }

    // Assembles and decodes a file; null with a test failure when the loader refuses it.
    AbcPool* load(const std::string& text) {
        std::vector<uint8_t> bytes = assembleText(text);
        return loadBytes(bytes);
    }
    AbcPool* loadBytes(const std::vector<uint8_t>& bytes) {
        return m_held->hold(decodeFile(core(), bytes, keep(Domain::newDomain(core(), m_root))));
    }

    // Verifies a method of the pool with a writer (the interpreter's when none is given). The
    // verifier lives outside the frame, as the execution manager keeps it, and is destroyed after
    // a throw too.
    VerifyOutcome verify(MethodInfo* method, CodeWriter* writer = nullptr) {
        NullCodeWriter nullWriter;
        TestVerifyEnvironment env(core());
        VerifyOutcome outcome;
        if (!run([&] { method->resolveSignature(nullptr); }, outcome)) return outcome;
        Verifier verifier(method, method->getMethodSignature(), &env);
        run([&] { verifier.verify(writer != nullptr ? writer : &nullWriter); }, outcome);
        lastStackSize = verifier.stateStackSize();
        lastScopeSize = verifier.stateScopeSize();
        lastHandlers = verifier.exceptionHandlers();
        return outcome;
    }

    // Runs body inside an exception frame; false with the outcome when it threw.
    template <class F>
    bool run(F&& body, VerifyOutcome& outcome) {
        verifierworld::g_errorId = 0;
        verifierworld::g_errorClass = nullptr;
        if (runInFrame(core(), body)) return true;
        outcome.id = verifierworld::g_errorId;
        outcome.errorClass = static_cast<int32_t>(reinterpret_cast<uintptr_t>(verifierworld::g_errorClass));
        // A thrown value that is not an error id is a failure of its own.
        if (outcome.id == 0) outcome.id = -1;
        return false;
    }

    // The script initializer of a file, the usual method under test.
    VerifyOutcome verifyScript(const std::string& text, CodeWriter* writer = nullptr) {
        AbcPool* pool = load(text);
        if (pool == nullptr) return VerifyOutcome{-2, 0};
        return verify(pool->scripts().get(0), writer);
    }

    uint32_t lastStackSize = 0;
    uint32_t lastScopeSize = 0;
    ExceptionHandlerTable* lastHandlers = nullptr;

private:
    std::unique_ptr<TestEngine> m_engine;
    std::unique_ptr<HeldObjects> m_held;
    std::unique_ptr<TraitsTypeModel> m_model;
    Domain* m_root = nullptr;
    FatalVmErrorHandler m_previousFatal = nullptr;
};
