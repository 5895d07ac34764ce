// Address fields of chunks: whatever decodes encodes back to the same bytes (the flags' unused
// bits aside) and prints within its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rtmfp/RtmfpSocketAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RtmfpSocketAddress address;
    const uint32_t used = address.decode(data, data + size);
    if (used == 0) return 0;
    uint8_t out[RtmfpSocketAddress::kEncodedIPv6];
    if (address.encode(out) != used || out[0] != (data[0] & 0x83) || std::memcmp(out + 1, data + 1, used - 1) != 0) {
        std::abort();
    }
    char text[RtmfpSocketAddress::kTextCapacity];
    if (address.toText(text, false) >= sizeof(text)) std::abort();
    RtmfpSocketAddress copy;
    if (!copy.assign(&address) || !copy.equals(&address) || copy.hash() != address.hash()) std::abort();
    return 0;
}
