#pragma once
// A fresh engine for each test, on its own page heap and collector (collecting at every
// allocation under QUENTH_ADDIN_GC=greedy), with the VM's type model and
// the builtin library's natives; the engine is made by the test (makeCore) so that a test can
// give it a host of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "vm/builtin/BuiltinLibrary.h"
#include "vm/core/NativeInitializer.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestRoots.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"

class BuiltinFixture : public ::testing::Test {
protected:
    virtual std::unique_ptr<TestZvmCore> makeCore(zvm::GC* gc) { return std::make_unique<TestZvmCore>(gc); }
    void SetUp() override {
        zvm::GCHeapConfig heapConfig;
        heapConfig.initialSize = 0;
        zvm::GCHeap::init(heapConfig);
        zvm::GCConfig config;
        // QUENTH_ADDIN_GC=greedy: a full collection at every allocation.
        const char* mode = std::getenv("QUENTH_ADDIN_GC");
        config.mode = mode != nullptr && std::string_view(mode) == "greedy" ? zvm::GCConfig::kGreedy
                                                                             : zvm::GCConfig::kIncremental;
        m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), config);
        m_scope = std::make_unique<zvm::GCThreadScope>(m_gc.get());
        m_core = makeCore(m_gc.get());
        m_core->defaultApiVersion = ZvmCore::kUnversioned;
        m_model = std::make_unique<TraitsTypeModel>(m_core.get());
        m_roots = std::make_unique<TestRoots>(m_gc.get());
        natives = zvmbuiltin::newBuiltinInitializer(m_core.get());
    }
    void TearDown() override {
        m_roots.reset();
        m_core.reset();
        natives.reset();
        m_model.reset();
        m_scope.reset();
        m_gc.reset();
        zvm::GCHeap::destroy();
    }
    TestZvmCore* testCore() { return m_core.get(); }
    void keep(void* object) { m_roots->objects.push_back(object); }
    template <class F>
    Atom thrown(F&& body) {
        return thrownAtom(m_core.get(), static_cast<F&&>(body));
    }

    std::unique_ptr<NativeInitializer> natives;

private:
    std::unique_ptr<zvm::GC> m_gc;
    std::unique_ptr<zvm::GCThreadScope> m_scope;
    std::unique_ptr<TestZvmCore> m_core;
    std::unique_ptr<TraitsTypeModel> m_model;
    std::unique_ptr<TestRoots> m_roots;
};
