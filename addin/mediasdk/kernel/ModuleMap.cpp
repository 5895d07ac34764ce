#include "mediasdk/kernel/ModuleMap.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace mediasdk::kernel {

namespace {

constexpr char kModuleMapArgument[] = "--modulemap";
constexpr size_t kValueLimit = 1024;

void addPair(const char* value, Array<ModuleMapEntry*>* map) {
    const UTF16String text =
        UTF16String::fromUTF8(strnlen(value, kValueLimit), reinterpret_cast<const uint8_t*>(value));
    const uint64_t length = uint64_t(text.length());
    const uint64_t colon = text.indexOfCodePoint(':', 0);
    if (colon == kNotFound || colon == 0) return;
    uint64_t pathStart = colon;
    while (pathStart < length && text.data()[pathStart] == ':') ++pathStart;
    if (pathStart >= length) return;
    auto* entry = new (std::malloc(sizeof(ModuleMapEntry)))
        ModuleMapEntry{UTF16String::substring(length, text.data(), 0, colon),
                       UTF16String::substring(length, text.data(), pathStart, length - pathStart)};
    if (!map->append(entry)) {
        std::fprintf(stderr, "module map full: pair dropped\n");
        entry->~ModuleMapEntry();
        std::free(entry);
    }
}

}  // namespace

void parseModuleMap(int32_t argc, char** argv, Array<ModuleMapEntry*>* map) {
    if (argc <= 0 || argv == nullptr) return;
    for (int32_t i = 0; i < argc; ++i) {
        // Compared with its terminating zero: an argument that merely begins with it is another.
        if (argv[i] == nullptr || std::strncmp(argv[i], kModuleMapArgument, sizeof kModuleMapArgument) != 0) continue;
        if (i + 1 < argc && argv[i + 1] != nullptr) addPair(argv[i + 1], map);
    }
}

void freeModuleMap(Array<ModuleMapEntry*>* map) {
    for (uint32_t i = 0; i < map->count(); ++i) {
        (*map)[i]->~ModuleMapEntry();
        std::free((*map)[i]);
    }
    map->clear();
}

}  // namespace mediasdk::kernel
