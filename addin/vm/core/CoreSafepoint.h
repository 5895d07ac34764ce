#pragma once
// Where the engine meets the VM threads' safepoints. The threading layer installs the hook once;
// an engine serving a safepoint request (interrupt reason 3) calls it, and it parks the calling
// thread at the safepoint (registers saved for the collector) when the thread's current safepoint
// record has a requester waiting, returning once the requested task has run. Without a hook a
// safepoint request is only cleared.

using CoreSafepointHook = void (*)();

void setCoreSafepointHook(CoreSafepointHook hook);
CoreSafepointHook coreSafepointHook();
