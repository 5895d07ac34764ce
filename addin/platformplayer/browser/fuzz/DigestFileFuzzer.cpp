// Any digest file text: the parser keeps to its lines' bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platformplayer/browser/DigestFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const DigestFile file = ParseDigestFile(text);
    if (file.digest.size() > 71) __builtin_trap();
    size_t total = 0;
    for (const std::string& path : file.paths) total += path.size();
    if (total > size) __builtin_trap();
    (void)Base64Encode(data, size);
    return 0;
}
