// Flow metadata from the first User Data chunk of a flow: a decoded item encodes back to a prefix
// of the bytes that gave it (the fields it recognised).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rtmfp/FlowMetadataCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::vector<uint8_t> bytes(data, data + size);
    FlowMetadataCodec codec(size > 0 && (data[size - 1] & 1) != 0);
    FlowMetadata* item = nullptr;
    if (!codec.decode(bytes.data(), static_cast<uint32_t>(bytes.size()), &item)) {
        if (item != nullptr) std::abort();
        return 0;
    }
    uint8_t* encoded = nullptr;
    uint32_t length = 0;
    if (!codec.encode(item, &encoded, &length) || length > size) std::abort();
    // The option byte of "TC" keeps only the bits it knows, and a VLU may have been written longer.
    if (item->kind() != FlowMetadata::kStream && item->kind() != FlowMetadata::kGroupFlow &&
        std::memcmp(encoded, data, length) != 0) {
        std::abort();
    }
    FlowMetadata* again = nullptr;
    if (!codec.decode(encoded, length, &again) || again->kind() != item->kind() || again->value() != item->value()) {
        std::abort();
    }
    RtmfpFree(encoded);
    codec.releaseItem(again);
    codec.releaseItem(item);
    return 0;
}
