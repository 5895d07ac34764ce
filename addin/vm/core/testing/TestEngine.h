#pragma once
// What every engine test starts from: a page heap, a collector the calling thread has entered
// and the least engine, torn down in reverse. With QUENTH_ADDIN_GC=greedy the collector collects
// at every allocation, so a value that only a missed root, reference or barrier keeps is swept
// at once.

#include <cstdint>
#include <functional>
#include <memory>

#include "vm/core/testing/TestZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCThreadScope.h"

class TestEngine {
public:
    // The engine a test needs; a plain TestZvmCore unless the test gives its own host.
    using CoreFactory = std::function<std::unique_ptr<TestZvmCore>(zvm::GC* gc)>;

    explicit TestEngine(const CoreFactory& makeCore = nullptr);
    ~TestEngine();
    // The collector mode QUENTH_ADDIN_GC selects (greedy, else incremental).
    static uint32_t collectorMode();
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    zvm::GC* gc() const { return m_gc.get(); }
    TestZvmCore* core() const { return m_core.get(); }
    // Ends the engine ahead of the collector, for a test whose other parts (a type model, a
    // native initializer) must outlive the engine but not the collector.
    void destroyCore() { m_core.reset(); }

private:
    std::unique_ptr<zvm::GC> m_gc;
    std::unique_ptr<zvm::GCThreadScope> m_scope;
    std::unique_ptr<TestZvmCore> m_core;
};
