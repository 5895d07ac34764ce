// A signed library's digest as script gives it: any text, with or without a terminator inside.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zvmglue/medianet/AVURLStreamGlue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint8_t digest[32];
    (void)ParseDigest(text.c_str(), digest);
    return 0;
}
