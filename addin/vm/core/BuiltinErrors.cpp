#include "vm/core/BuiltinErrors.h"

#include <atomic>

#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ErrorClass.h"

namespace {
std::atomic<ErrorClassResolver> gResolver{nullptr};
}  // namespace

void setErrorClassResolver(ErrorClassResolver resolver) { gResolver.store(resolver); }

ErrorClass* builtinErrorClass(ZvmCore* core, Toplevel* toplevel, int32_t classIndex) {
    ErrorClassResolver resolver = gResolver.load();
    if (resolver != nullptr) return resolver(core, toplevel, classIndex);
    // The error classes of the world's class table.
    if (toplevel != nullptr && toplevel->classTable() != nullptr) {
        return static_cast<ErrorClass*>(toplevel->getBuiltinClass(static_cast<uint32_t>(classIndex)));
    }
    return nullptr;
}

Atom newBuiltinError(ZvmCore* core, Toplevel* toplevel, int32_t classIndex, int32_t errorId) {
    return core->newErrorV(builtinErrorClass(core, toplevel, classIndex), errorId);
}

void throwBuiltinError(ZvmCore* core, Toplevel* toplevel, int32_t classIndex, int32_t errorId) {
    core->throwErrorV(builtinErrorClass(core, toplevel, classIndex), errorId);
}
