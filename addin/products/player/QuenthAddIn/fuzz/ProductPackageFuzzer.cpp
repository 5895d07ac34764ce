// Any unsigned product package and any launch argument text: the package parser stays within its
// bytes and its stated lengths, and the argument splitter within its text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "products/player/QuenthAddIn/LaunchManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ProductPackage parsed;
    if (LaunchManager::ParsePackage(data, size, &parsed)) {
        if (parsed.payload.size() > parsed.payloadLength) __builtin_trap();
        if (parsed.resource.size() > parsed.resourceLength) __builtin_trap();
    }
    size_t total = 0;
    for (const std::string& argument :
         LaunchManager::SplitArguments(std::string(reinterpret_cast<const char*>(data), size)))
        total += argument.size();
    if (total > size) __builtin_trap();
    return 0;
}
