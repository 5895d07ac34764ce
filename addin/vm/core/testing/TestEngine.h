#pragma once
// What every engine test starts from: a page heap, a collector the calling thread has entered
// and the least engine, torn down in reverse. With QUENTH_ADDIN_GC=greedy the collector collects
// at every allocation, so a value that only a missed root, reference or barrier keeps is swept
// at once.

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
