#pragma once
// The record every running method (script or native) and every host callback pushes on the native
// stack; the engine links them innermost first through currentMethodFrame.

#include <cstdint>

class ExecContext;
class MethodBinding;
class Namespace;

struct MethodFrame {
    // Low bits of envOrContext.
    enum : uintptr_t {
        kExplicitContext = 1,
        kHasDxns = 2,
        kTagMask = 3,
        // A word of this or less marks a frame every query skips.
        kMarkerLimit = 3,
    };

    MethodFrame* next = nullptr;
    uintptr_t envOrContext = 0;
    // Valid with kHasDxns set.
    Namespace* dxns = nullptr;
    // The source position the method's code last announced (debugline, debugfile): the line, and
    // the file name's string index in the method's pool; 0 while none was.
    uint32_t line = 0;
    uint32_t file = 0;

    bool isMarker() const { return envOrContext <= kMarkerLimit; }
    bool isCodeContext() const { return !isMarker() && (envOrContext & kExplicitContext) != 0; }
    bool isEnvironment() const { return !isMarker() && (envOrContext & kExplicitContext) == 0; }
    bool hasDxns() const { return (envOrContext & kHasDxns) != 0; }
    MethodBinding* env() const {
        return isEnvironment() ? reinterpret_cast<MethodBinding*>(envOrContext & ~kTagMask) : nullptr;
    }
    ExecContext* context() const {
        return isCodeContext() ? reinterpret_cast<ExecContext*>(envOrContext & ~kTagMask) : nullptr;
    }
};
