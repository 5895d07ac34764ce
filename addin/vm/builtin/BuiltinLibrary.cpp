#include "vm/builtin/BuiltinLibrary.h"

#include "vm/core/NativeInitializer.h"
#include "zvmbuiltinNatives.h"

namespace zvmbuiltin {

std::unique_ptr<NativeInitializer> newBuiltinInitializer(ZvmCore* core) {
    auto natives =
        std::make_unique<NativeInitializer>(core, nullptr, zvmbuiltinAbc, zvmbuiltinAbcSize, kMethodCount, kClassCount);
    natives->fillInMethods(kMethodEntries);
    natives->fillInClasses(kLibrary.classes);
    return natives;
}

const NativeLibrary& builtinNatives() { return kLibrary; }

uint32_t builtinClassCount() { return kClassCount; }

}  // namespace zvmbuiltin
