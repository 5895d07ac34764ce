#pragma once
// The page heap the records come from, made once per fuzzing process, and a fixed current
// locale.

#include "platform/osx/Mac/PlatformLocale.h"
#include "vm/memory/GCHeap.h"

inline void EnsureFuzzHeap() {
    static const bool ready = [] {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
        setCurrentLocaleForTesting("en_US");
        return true;
    }();
    (void)ready;
}
