#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/groupcore/MulticastDatagram.h"

// Datagrams from a multicast group: as they come (which the tag refuses), and sealed under the
// group's keys so that the option walk reads them. Nothing may be read out of bounds, and what
// the walk returns lies within the padded plaintext.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MulticastDatagramCodec* codec = [] {
        auto* c = new MulticastDatagramCodec();
        if (!c->setKeys("G:0101020e61")) std::abort();
        return c;
    }();
    codec->open(data, static_cast<uint32_t>(size));
    const std::vector<uint8_t> plaintext(data, data + size);
    const auto sealed = codec->seal(plaintext);
    if (!sealed) return 0;
    const auto contents = codec->open(sealed->data(), static_cast<uint32_t>(sealed->size()));
    if (!contents) return 0;
    size_t total = 0;
    for (const auto& fragment : contents->fragments) total += fragment.size();
    if (total > sealed->size() - MulticastDatagramCodec::kTagBytes) std::abort();
    return 0;
}
