#include "core/ThreadHeapEntry.h"

#include "platform/TSafeThread.h"
#include "vm/memory/GCHeap.h"

namespace {

// A runtime that made no heap runs its threads without one. With a heap, an entry it does not let
// in (it has aborted) is skipped, and a heap gone by the end means process teardown: the flags
// are left alone.
bool RunInHeap(TSafeThread::Entry entry, void* argument) {
    if (zvm::GCHeap::instance() == nullptr) {
        entry(argument);
        return true;
    }
    zvm::runInHeap([entry, argument] { entry(argument); });
    return zvm::GCHeap::instance() != nullptr;
}

constexpr ThreadEntryHooks kHooks{&RunInHeap};

}  // namespace

void InstallThreadHeapEntry() { SetThreadEntryHooks(&kHooks); }
