// Manifest and segment URLs come from outside: classification, the loopback rewrite and the
// path key must answer for any text; the rewrite only ever changes the host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mediasdk/streaming/StreamerURL.h"

using namespace mediasdk;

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
    // The path key is a tail of the URL, or the URL itself.
    const std::string key = urlPathKey(url);
    if (key.size() > url.size() || url.compare(url.size() - key.size(), key.size(), key) != 0) std::abort();
    return 0;
}
