#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mediasdk/adsignal/VastParser.h"
#include "mediasdk/kernel/IKernel.h"

using namespace mediasdk;

// Expansion never grows a text by more than its five replacements can add, and a text without
// "[" comes back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VastParser* parser = [] {
        kernel::startup(0, nullptr, nullptr);
        return new VastParser;
    }();
    if (size >= 8) {
        double playhead;
        std::memcpy(&playhead, data, sizeof playhead);
        parser->setContentPlayhead(playhead);
        data += 8;
        size -= 8;
    }
    const kernel::UTF8String url(size, reinterpret_cast<const char*>(data));
    const kernel::UTF8String out = parser->expandMacros(url);
    if (out.length() > url.length() + 64) std::abort();
    if (std::memchr(data, '[', size) == nullptr && kernel::UTF8String::compare(out, url) != 0) std::abort();
    return 0;
}
