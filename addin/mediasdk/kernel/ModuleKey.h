#pragma once

#include "mediasdk/kernel/HashTable.h"
#include "mediasdk/kernel/UTF16String.h"

// The key of the kernel's module table: a module name and a library path. A null path matches
// only a null path, so (net, null) and (net, empty) are different modules.
namespace mediasdk::kernel {

constexpr int32_t kModuleNameLimit = 48;
constexpr int32_t kModulePathLimit = 1024;

struct ModuleKey {
    UTF16String name;
    UTF16String path;
    int32_t nameLength;
    int32_t pathLength;

    ModuleKey(const UTF16String& moduleName, const UTF16String& libraryPath);
};

template <>
struct HashTraits<ModuleKey> {
    // sdbm over the UTF-8 forms of the name and then the path, each byte signed.
    static uint32_t hash(const ModuleKey& key);
    static bool equal(const ModuleKey& a, const ModuleKey& b);
};

}  // namespace mediasdk::kernel
