#pragma once
// The engine of one test or fuzz run: a page heap, a collector the calling thread has entered and
// the least host engine. QUENTH_ADDIN_GC=greedy makes the collector collect at every allocation,
// so that a value only a missed root or barrier keeps is swept at once. Destroyed in the reverse
// order: the engine, the collector, then the page heap.

#include <memory>

#include "vm/core/testing/TestZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCThreadScope.h"

class TestEngine {
public:
    TestEngine();
    ~TestEngine();
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    zvm::GC* gc() const { return m_gc.get(); }
    TestZvmCore* core() const { return m_core.get(); }

private:
    std::unique_ptr<zvm::GC> m_gc;
    std::unique_ptr<zvm::GCThreadScope> m_scope;
    std::unique_ptr<TestZvmCore> m_core;
};
