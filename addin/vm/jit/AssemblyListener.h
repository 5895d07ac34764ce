#pragma once
// Told of every piece of machine code the JIT finishes: a compiled method or an invoker thunk.
// Profilers and tests register one with the compiler; the code is executable when it is told.

#include <cstdint>

class MethodInfo;

class AssemblyListener {
public:
    virtual ~AssemblyListener() = default;
    virtual void codeAssembled(MethodInfo* method, const uint8_t* codeStart) = 0;
};
