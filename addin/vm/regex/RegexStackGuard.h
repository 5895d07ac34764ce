#pragma once

// The stack guard of regular-expression compilation. The engine that runs script on a thread
// sets its stack limit here and the call that raises its stack-overflow error (or notes it for
// the engine to raise once compilation has returned). Compilation checks the stack at every nesting level of a pattern;
// below the limit it stops, and the overflow is raised once the library has returned and freed its work memory. Without
// a limit the library's own nesting limit applies.
struct RegexStackGuard {
    const void* limit = nullptr;
    void (*raiseOverflow)(void* context) = nullptr;
    void* context = nullptr;
};

// Sets the calling thread's guard; returns the one it replaces.
RegexStackGuard setRegexStackGuard(RegexStackGuard guard);
RegexStackGuard currentRegexStackGuard();
