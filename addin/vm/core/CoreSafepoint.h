#pragma once
// Where the engine meets the VM threads' safepoints. The threading layer installs the hook once;
// an engine serving a safepoint request (interrupt reason 3) calls it, and it parks the calling
// thread at the safepoint (registers saved for the collector) when the thread's current safepoint
// record has a requester waiting, returning once the requested task has run. Without a hook a
// safepoint request is only cleared.

using CoreSafepointHook = void (*)();

void setCoreSafepointHook(CoreSafepointHook hook);
CoreSafepointHook coreSafepointHook();

// Storage that several workers hold (a shareable ByteArray's bytes) moves or changes length only
// while every other worker is stopped. The worker layer installs the runner: it runs
// body(argument) on the calling thread as a safepoint task of the engine's aggregate and returns
// true; it returns false, running nothing, when the calling thread runs no worker there (the
// caller then runs the body itself). The body never unwinds: it keeps a script error for the
// caller to throw once the runner has returned and the other workers run again.
class ZvmCore;
using CoreSafepointTaskRunner = bool (*)(ZvmCore* core, void (*body)(void*), void* argument);

void setCoreSafepointTaskRunner(CoreSafepointTaskRunner runner);
CoreSafepointTaskRunner coreSafepointTaskRunner();
