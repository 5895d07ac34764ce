// Reads arbitrary bytes as a cache metadata file, writes them back and reads them again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/CacheMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CacheMetadata first = CacheMetadata::Parse(reinterpret_cast<const char*>(data), size);
    (void)first.LastUseMillis();
    const std::string text = first.Serialize();
    const CacheMetadata second = CacheMetadata::Parse(text.data(), text.size());
    if (second.shared != first.shared || second.useCount != first.useCount) std::abort();
    return 0;
}
