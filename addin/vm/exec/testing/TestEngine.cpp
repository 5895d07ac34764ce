#include "vm/exec/testing/TestEngine.h"

#include <cstdlib>
#include <string_view>

#include "vm/memory/GCHeap.h"

TestEngine::TestEngine() {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    zvm::GCConfig config;
    const char* mode = std::getenv("QUENTH_ADDIN_GC");
    config.mode = mode != nullptr && std::string_view(mode) == "greedy" ? zvm::GCConfig::kGreedy
                                                                       : zvm::GCConfig::kIncremental;
    m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), config);
    m_scope = std::make_unique<zvm::GCThreadScope>(m_gc.get());
    m_core = std::make_unique<TestZvmCore>(m_gc.get());
}

TestEngine::~TestEngine() {
    m_core.reset();
    m_scope.reset();
    m_gc.reset();
    zvm::GCHeap::destroy();
}
