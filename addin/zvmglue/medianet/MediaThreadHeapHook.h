#pragma once
// The media kernel's threads call back into script-facing objects (engine listeners, stream
// delegates, SDK adapters), which may touch the garbage-collected heap only from inside a heap
// frame: every kernel thread runs its entry through this hook, which enters the heap first. A
// thread that may not enter (no heap, or an aborted one) ends without running its entry, with a
// trace line; the kernel then reports it ended, so its waiters do not wait for its work.

#include "mediasdk/kernel/Thread.h"

namespace zvmglue {

void MediaThreadHeapHook(mediasdk::kernel::Thread* thread, void* argument);

// The kernel keeps one hook for the process; installing it again stores the same routine.
void InstallMediaThreadHeapHook();

}  // namespace zvmglue
