// A received plaintext body: its header, its chunks, and VLUs and option lists inside each chunk,
// read only within the chunk. A VLU read back from its own encoding must give the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtmfp/PacketAssembly.h"
#include "rtmfp/PacketFormat.h"

namespace {
bool countOption(uint64_t, const uint8_t* value, uint32_t length, void* context) {
    // Touch the value's bytes so that a read past the chunk shows.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += value[i];
    *static_cast<uint32_t*>(context) += sum;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > PacketAssembly::kPlaintextBytes) return 0;
    // The body in a buffer of exactly its size, so that any overread is a sanitizer report.
    std::vector<uint8_t> body(data, data + size);
    ReceivedPacket packet;
    if (!packet.parse(body.data(), static_cast<uint32_t>(body.size()))) return 0;
    uint8_t type = 0;
    uint32_t length = 0;
    uint32_t sum = 0;
    while (const uint8_t* payload = packet.nextChunk(&type, &length)) {
        const uint8_t* end = payload + length;
        for (const uint8_t* p = payload; p < end;) {
            uint64_t value = 0;
            const uint32_t used = decodeVlu(p, &value, end);
            if (used == 0) break;
            if (value != UINT64_MAX && (p[0] != 0x80 || used == 1)) {
                uint8_t again[kVluMaxBytes];
                uint64_t back = 0;
                const uint32_t n = encodeVlu(value, again);
                if (decodeVlu(again, &back, again + n) != n || back != value) std::abort();
            }
            p += used;
        }
        uint32_t used = 0;
        if (parseOptionList(payload, end, countOption, &sum, &used) && used > length) std::abort();
        uint32_t field = 0;
        decodeVluLength(payload, &field, end);
    }
    return static_cast<int>(sum & 0);
}
