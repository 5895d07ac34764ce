#include "vm/core/testing/TestEngine.h"

#include <cstdlib>
#include <string_view>

#include "vm/memory/GCHeap.h"

uint32_t TestEngine::collectorMode() {
    const char* mode = std::getenv("QUENTH_ADDIN_GC");
    return mode != nullptr && std::string_view(mode) == "greedy" ? zvm::GCConfig::kGreedy : zvm::GCConfig::kIncremental;
}

TestEngine::TestEngine(const CoreFactory& makeCore) {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    zvm::GCConfig config;
    config.mode = collectorMode();
    m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), config);
    m_scope = std::make_unique<zvm::GCThreadScope>(m_gc.get());
    m_core = makeCore ? makeCore(m_gc.get()) : std::make_unique<TestZvmCore>(m_gc.get());
}

TestEngine::~TestEngine() {
    m_core.reset();
    m_scope.reset();
    m_gc.reset();
    zvm::GCHeap::destroy();
}
