#pragma once
// The least of a method's environment, its ABC scope and a code context that the engine's frame
// queries read; the type model gives each its full class.

#include <cstdint>

#include "vm/core/CompatFlags.h"

class AbcScope;
class MethodInfo;
class Namespace;
class Toplevel;

// What the host pushes around its callbacks: the content's compatibility flags and API version.
class ExecContext {
public:
    const CompatFlags* compat = nullptr;
    // The API version index of the pool of the context's toplevel.
    int32_t apiVersion = 0;
};

class AbcScope {
public:
    // Null for a scope without a code context.
    ExecContext* codeContext = nullptr;
};

class MethodBinding {
public:
    MethodInfo* method = nullptr;
    AbcScope* abcScope = nullptr;
    Toplevel* toplevel = nullptr;
    // The default XML namespace of the binding's scope chain, or null.
    Namespace* scopeDxns = nullptr;
};
