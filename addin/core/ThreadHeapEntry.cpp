#include "core/ThreadHeapEntry.h"

#include <unistd.h>

#include "core/RuntimeLog.h"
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

void NoteThreadStart(const TSafeThread* thread) {
    WriteCategoryLog(kLogPlayerLifeEvents, "Thread Start: id=%x, instance=%lx\n", static_cast<unsigned>(gettid()),
                     reinterpret_cast<unsigned long>(thread));
}

constexpr ThreadEntryHooks kHooks{&RunInHeap, &NoteThreadStart};

}  // namespace

void InstallThreadHeapEntry() { SetThreadEntryHooks(&kHooks); }
