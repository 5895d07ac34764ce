#include "zvmglue/medianet/MediaThreadHeapHook.h"

#include <pthread.h>

#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

namespace zvmglue {

void MediaThreadHeapHook(mediasdk::kernel::Thread* thread, void* argument) {
    const mediasdk::kernel::ThreadEntry entry = mediasdk::kernel::Thread::entry(thread);
    // Read after a jump back from an abort inside the entry, hence volatile.
    volatile bool entered = false;
    const bool ran = zvm::runInHeap([&] {
        entered = true;
        if (entry != nullptr) entry(thread, argument);
    });
    if (ran || entered) return;
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    PlayerTrace("Media thread %s not run: the heap may not be entered\n", name);
}

void InstallMediaThreadHeapHook() { mediasdk::kernel::Thread::setEntryHook(&MediaThreadHeapHook); }

}  // namespace zvmglue
