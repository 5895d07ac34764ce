#pragma once
// The least of a method's environment and a code context that the engine's frame
// queries read; the type model gives each its full class.

#include <cstdint>

#include "vm/core/CompatFlags.h"

class AbcScope;
class DomainEnv;
class MethodInfo;
class Namespace;
class Toplevel;

// What the host pushes around its callbacks: the content's compatibility flags and API version.
class ExecContext {
public:
    const CompatFlags* compat = nullptr;
    // The API version index of the pool of the context's toplevel.
    int32_t apiVersion = 0;
    // The domain environment the context's code runs in.
    DomainEnv* domainEnv = nullptr;
};

class MethodBinding {
public:
    MethodInfo* method = nullptr;
    AbcScope* abcScope = nullptr;
    Toplevel* toplevel = nullptr;
    // The default XML namespace of the binding's scope chain, or null.
    Namespace* scopeDxns = nullptr;
};
