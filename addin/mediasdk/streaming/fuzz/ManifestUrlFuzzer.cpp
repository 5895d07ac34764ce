// Manifest URLs come from the player's caller: classification and the loopback rewrite must
// answer for any text and only ever change the host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mediasdk/streaming/StreamerURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    const int32_t urlClass = classifyManifestUrl(url);
    if (urlClass < kUrlHttp || urlClass > kUrlOther) std::abort();
    const std::string retry = loopbackRetryUrl(url);
    if (!retry.empty()) {
        // localhost (9 letters) became 127.0.0.1 (9 letters): the length stays, and the
        // rewritten URL is never rewritten again.
        if (retry.size() != url.size()) std::abort();
        if (!loopbackRetryUrl(retry).empty()) std::abort();
    }
    return 0;
}
