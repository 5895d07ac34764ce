#pragma once
// A fresh engine for each test, on its own page heap and collector (collecting at every
// allocation under QUENTH_ADDIN_GC=greedy), with the VM's type model and
// the builtin library's natives; the engine is made by the test (makeCore) so that a test can
// give it a host of its own.

#include <gtest/gtest.h>

#include <memory>

#include "vm/builtin/BuiltinLibrary.h"
#include "vm/core/NativeInitializer.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestEngine.h"
#include "vm/core/testing/TestRoots.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/memory/GC.h"

class BuiltinFixture : public ::testing::Test {
protected:
    virtual std::unique_ptr<TestZvmCore> makeCore(zvm::GC* gc) { return std::make_unique<TestZvmCore>(gc); }
    void SetUp() override {
        m_engine = std::make_unique<TestEngine>([this](zvm::GC* gc) { return makeCore(gc); });
        testCore()->defaultApiVersion = ZvmCore::kUnversioned;
        m_model = std::make_unique<TraitsTypeModel>(testCore());
        m_roots = std::make_unique<TestRoots>(m_engine->gc());
        natives = zvmbuiltin::newBuiltinInitializer(testCore());
    }
    void TearDown() override {
        m_roots.reset();
        // The engine goes before the initializer and the type model it uses, its collector
        // after them.
        m_engine->destroyCore();
        natives.reset();
        m_model.reset();
        m_engine.reset();
    }
    TestZvmCore* testCore() { return m_engine->core(); }
    void keep(void* object) { m_roots->objects.push_back(object); }
    template <class F>
    Atom thrown(F&& body) {
        return thrownAtom(testCore(), static_cast<F&&>(body));
    }

    std::unique_ptr<NativeInitializer> natives;

private:
    std::unique_ptr<TestEngine> m_engine;
    std::unique_ptr<TraitsTypeModel> m_model;
    std::unique_ptr<TestRoots> m_roots;
};
