#include "vm/core/ExecutionManager.h"

#include <cstdio>
#include <cstdlib>

#include "vm/core/MethodBinding.h"

// Nothing runs script code until an interpreter or compiler is installed.
Atom ExecutionManager::unrunnable(MethodBinding*, int32_t, Atom*) {
    std::fputs("error: a script method was entered with no execution manager to run it\n", stderr);
    std::fflush(stderr);
    std::abort();
}

void ExecutionManager::notifyMethodBinding(MethodBinding* binding) { binding->setEntry(&unrunnable); }
