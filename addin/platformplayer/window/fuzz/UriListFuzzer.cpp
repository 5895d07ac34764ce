// A dropped uri-list is another client's: any bytes give at most the bounded number of absolute
// paths, none holding a NUL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platformplayer/window/UriList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string list(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> paths;
    const bool any = ParseFileUriList(list, &paths);
    if (any != !paths.empty() || paths.size() > kMaxUriListFiles) abort();
    for (const std::string& path : paths) {
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) abort();
        if (path.size() > size) abort();
    }
    return 0;
}
