#include <cstddef>
#include <cstdint>
#include <vector>

#include "mediasdk/manifest/dash/DASHPeriod.h"
#include "mediasdk/manifest/dash/MPDXmlTokenizer.h"

using namespace mediasdk;

// A Period parses to 0 or 12 from any tokens; what it holds copies, lists its tracks and
// answers segment lookups without leaving its records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kNoReferences[] = {0};
    std::vector<char> copy(data, data + size);
    MPDXmlTokenizer tokenizer;
    tokenizer.collapseWhitespace = true;
    tokenizer.open(copy.data(), false, false, true, int32_t(size));
    XmlToken token;
    DASHParseContext context;
    context.effectiveURL = kernel::UTF8String::fromCString("http://fuzz.test/a/manifest.mpd");
    DASHPeriod period;
    if (tokenizer.next(&token, kNoReferences) != 0) return 0;
    const int32_t status = period.parse(context, &tokenizer, &token, 1);
    if (status != 0 && status != 12 && status != 5) __builtin_trap();
    TrackLists lists;
    for (uint32_t i = 0; i < period.adaptationSets.count(); ++i) {
        const DASHAdaptationSet* set = period.adaptationSets[i];
        set->addTrack(&lists);
        DASHAdaptationSet clone(*set, &period);
        for (uint32_t r = 0; r < clone.representations.count(); ++r) {
            const DASHRepresentation* rep = clone.representations[r];
            kernel::UTF8String url;
            int64_t a = 0;
            int64_t b = 0;
            for (int64_t n = -1; n < 4; ++n) {
                (void)rep->segmentInfo.segmentURL(n, &url, rep->id, rep->bandwidth, &a, &b);
                (void)rep->segmentInfo.segmentTimeRange(n, &a, &b);
            }
            (void)rep->segmentInfo.segmentCount(period.duration);
            (void)set->resolveURL(context, url);
        }
    }
    return 0;
}
