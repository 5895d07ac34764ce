#include "vm/exec/testing/TestExecManager.h"

#include "vm/core/AbcPool.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/ZvmCore.h"

ExecManager::Invoker TestExecManager::hostEntry(MethodInfo* method) {
    bool library = libraryAsHost && method->pool() != nullptr && method->pool()->isBuiltin();
    return library || nativeOf(method) != nullptr ? &enterHost : nullptr;
}

Atom TestExecManager::enterHost(MethodBinding* binding, int32_t argc, Atom* argv) {
    auto* self = static_cast<TestExecManager*>(ExecManager::fromBinding(binding));
    return enterTestMethod(binding, argc, argv, self->nativeOf(binding->method()));
}
