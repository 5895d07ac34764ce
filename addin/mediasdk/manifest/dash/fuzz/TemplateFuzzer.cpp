#include <cstddef>
#include <cstdint>
#include <string>

#include "mediasdk/manifest/dash/DASHSegmentInfo.h"

using namespace mediasdk;

// Any media template expands without reading past it; the URL only grows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DASHSegmentTemplate t;
    t.media = kernel::UTF8String(size, reinterpret_cast<const char*>(data));
    t.initializationTemplate = t.media;
    t.duration = 4000;
    t.timescale = 1000;
    t.startNumber = 7;
    const kernel::UTF8String id = kernel::UTF8String::fromCString("video-1");
    for (const int64_t n : {int64_t(-1), int64_t(0), int64_t(12345)}) {
        kernel::UTF8String url = kernel::UTF8String::fromCString("http://a/");
        if (t.expand(n, &url, id, 800000) && url.length() < 9) __builtin_trap();
    }
    return 0;
}
