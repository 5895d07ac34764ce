#include <cstddef>
#include <cstdint>

#include "mediasdk/manifest/PlaylistFetcher.h"
#include "mediasdk/manifest/dash/DASHManifest.h"

namespace {
DASHManifest* parsed(const uint8_t* data, size_t size, int32_t* status) {
    auto* manifest = new DASHManifest(kernel::UTF8String::fromCString("http://fuzz.test/a/manifest.mpd"), nullptr,
                                      nullptr, false, nullptr);
    FetchResult fetched;
    fetched.data.assign(data, data + size);
    *status = manifest->parseManifest(nullptr, false, &fetched, nullptr, 0);
    return manifest;
}

void release(DASHManifest* manifest) {
    manifest->releasePeriods();
    manifest->releaseRef();
}
}  // namespace

// An MPD parses to 0 or 12 (5 for a remote element nobody serves); a parsed one merges a reload
// of itself, which matches every period, set and representation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t status = 0;
    DASHManifest* manifest = parsed(data, size, &status);
    if (status != 0 && status != 12 && status != 5) __builtin_trap();
    if (status == 0) {
        if (manifest->periods().count() == 0) __builtin_trap();
        int32_t first = 0;
        int32_t last = 0;
        manifest->cueRange(0, INT64_MAX, &first, &last);
        (void)manifest->cueAt(first, nullptr);
        DASHManifest* reload = parsed(data, size, &status);
        if (status != 0) __builtin_trap();
        const int32_t merged = manifest->mergeRefreshed(reload);
        if (merged != 0 && merged != 6) __builtin_trap();
        release(reload);
    }
    release(manifest);
    return 0;
}
