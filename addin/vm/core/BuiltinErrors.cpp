#include "vm/core/BuiltinErrors.h"

#include <atomic>

#include "vm/core/ZvmCore.h"

namespace {
std::atomic<ErrorClassResolver> gResolver{nullptr};
}  // namespace

void setErrorClassResolver(ErrorClassResolver resolver) { gResolver.store(resolver); }

ErrorClass* builtinErrorClass(ZvmCore* core, Toplevel* toplevel, int32_t classIndex) {
    ErrorClassResolver resolver = gResolver.load();
    return resolver != nullptr ? resolver(core, toplevel, classIndex) : nullptr;
}

Atom newBuiltinError(ZvmCore* core, Toplevel* toplevel, int32_t classIndex, int32_t errorId) {
    return core->newErrorV(builtinErrorClass(core, toplevel, classIndex), errorId);
}

void throwBuiltinError(ZvmCore* core, Toplevel* toplevel, int32_t classIndex, int32_t errorId) {
    core->throwErrorV(builtinErrorClass(core, toplevel, classIndex), errorId);
}
