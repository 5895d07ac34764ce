#pragma once

#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/UTF16String.h"

// The "--modulemap name:path" launch arguments: which library file a module name loads from.
namespace mediasdk::kernel {

struct ModuleMapEntry {
    UTF16String name;
    UTF16String path;
};

// Appends a pair for every "--modulemap" followed by a value "name:path" (a run of colons
// separates them; a value without a name or a path is skipped). Values are read up to 1024 bytes.
void parseModuleMap(int32_t argc, char** argv, Array<ModuleMapEntry*>* map);
void freeModuleMap(Array<ModuleMapEntry*>* map);

}  // namespace mediasdk::kernel
