#pragma once

#include <cstdint>
#include <vector>

#include "mediasdk/engine/TraceSink.h"
#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

// What a whole-file download answers: the bytes, and the URL after redirects (empty when none).
struct FetchResult {
    std::vector<uint8_t> data;
    kernel::UTF8String effectiveURL;
    kernel::UTF8String entityTag;
    kernel::UTF8String lastModified;
    // The body of an error response, when there was one.
    kernel::UTF8String errorBody;
};

// The file loader as the manifests use it: whole playlists and MPDs by URL, on the calling
// thread, from several threads at once (a profile's renditions). The HTTP source and the local
// file source stand behind it in the player; tests serve texts from memory or from a local HTTP
// server.
class PlaylistFetcher {
public:
    virtual ~PlaylistFetcher() = default;
    // 0 with the bytes; 40 when the loader was stopped; another status when nothing came back.
    virtual int32_t fetchWhole(const kernel::UTF8String& url, bool allowCache, FetchResult* out) = 0;
    // Null when nobody traces; the manifests trace their parses ("hls.parseManifest",
    // "dash.parseManifest") with the URL as detail.
    virtual TraceSink* traceSink() { return nullptr; }
    // The entity tag and last-modified value the loader kept from its last load, when that load
    // was of url; false (and nothing written) for any other URL or when it kept none.
    virtual bool keptValidators(const kernel::UTF8String& /*url*/, kernel::UTF8String* /*entityTag*/,
                                kernel::UTF8String* /*lastModified*/) {
        return false;
    }
};

}  // namespace mediasdk
