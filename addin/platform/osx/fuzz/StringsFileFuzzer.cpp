#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/osx/StringsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::map<std::string, std::string> entries;
    ParseStringsFile(reinterpret_cast<const char*>(data), size, &entries);
    return 0;
}
