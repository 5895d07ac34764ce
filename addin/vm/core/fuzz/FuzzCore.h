#pragma once
// A page heap, collector and engine object for one input, entered by its thread and torn down
// after it, so the leak check sees every allocation given back.

#include "vm/core/testing/TestZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"

template <class Work>
void withFuzzCore(Work&& work) {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig());
        zvm::GCThreadScope scope(&gc);
        TestZvmCore core(&gc);
        work(&core);
    }
    zvm::GCHeap::destroy();
}
