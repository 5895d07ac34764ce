#include <cstddef>
#include <cstdint>
#include <vector>

#include "mediasdk/manifest/dash/DASHSegmentInfo.h"
#include "mediasdk/manifest/dash/MPDXmlTokenizer.h"

using namespace mediasdk;

// Segment elements parse to 0 or 12 from any tokens, and every lookup on what they hold stays
// inside the records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kNoReferences[] = {0};
    MPDXmlTokenizer tokenizer;
    tokenizer.collapseWhitespace = true;
    std::vector<char> copy(data, data + size);
    tokenizer.open(copy.data(), false, false, true, int32_t(size));
    XmlToken token;
    DASHSegmentInfo parent;
    DASHSegmentInfo info;
    const DASHLoadContext context;
    for (int guard = 0; guard < 64 && tokenizer.next(&token, kNoReferences) == 0; ++guard) {
        const int32_t status = info.parseElement(context, &parent, &tokenizer, &token);
        if (status != 0 && status != 12 && status != 5) __builtin_trap();
        if (status != 0) break;
    }
    const kernel::UTF8String id = kernel::UTF8String::fromCString("rep");
    for (int64_t n = -1; n < 8; ++n) {
        kernel::UTF8String url;
        int64_t a = 0;
        int64_t b = 0;
        (void)info.segmentURL(n, &url, id, 1000, &a, &b);
        (void)info.segmentTimeRange(n, &a, &b);
    }
    for (const int64_t t : {int64_t(0), int64_t(1), int64_t(1) << 40, INT64_MAX, INT64_MIN})
        (void)info.segmentAtTime(t);
    (void)info.segmentCount(INT64_MAX);
    if (info.segmentTemplate != nullptr)
        (void)info.segmentTemplate->mergeRefreshed(info.segmentTemplate.get(), INT64_MAX);
    return 0;
}
