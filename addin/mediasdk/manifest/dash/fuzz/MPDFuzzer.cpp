#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "mediasdk/manifest/PlaylistFetcher.h"
#include "mediasdk/manifest/dash/DASHManifest.h"

using namespace mediasdk;

namespace {
DASHManifest* parsed(const uint8_t* data, size_t size, int32_t* status) {
    auto* manifest = new DASHManifest(kernel::UTF8String::fromCString("http://fuzz.test/a/manifest.mpd"), nullptr,
                                      nullptr, false, nullptr);
    FetchResult fetched;
    fetched.data.assign(data, data + size);
    *status = manifest->parseManifest(nullptr, false, &fetched, nullptr, 0);
    return manifest;
}

bool oneOf(int32_t status, std::initializer_list<int32_t> allowed) {
    for (const int32_t a : allowed)
        if (status == a) return true;
    return false;
}

// Plays a period as the streamer would, a bounded number of steps: every answer is one the
// period may give, and every item of every request can be read.
void play(DASHPeriod* period) {
    StreamProfile* const* list = nullptr;
    const uint32_t count = period->profiles(nullptr, &list);
    for (uint32_t i = 0; i < count && i < 4; ++i)
        if (period->switchProfile(nullptr, nullptr, list[i], i % 2 == 0) != 0) __builtin_trap();
    (void)period->trickProfiles(nullptr, &list);
    int64_t position = 0;
    (void)period->seek(period->start, &position, 0, 0, 0);
    for (int step = 0; step < 24; ++step) {
        FragmentRequest request;
        const int32_t status = period->nextFragment(&request, step == 0 ? -1 : 0, 0);
        if (!oneOf(status, {0, 51, -1})) __builtin_trap();
        if (status == 0) {
            for (int32_t i = -1; i <= request.fragment->itemCount(); ++i) {
                int64_t a = 0;
                int64_t b = 0;
                (void)request.fragment->url(i);
                (void)request.fragment->initRange(i, &a, &b);
                (void)request.fragment->byteRange(i, &a, &b);
                (void)request.fragment->demuxerType(i);
                (void)request.fragment->segmentStartTime(i);
            }
            const DASHSubsegment records[] = {{0, 1000000000}, {1000000000, 1000000000}};
            (void)request.fragment->updateSubsegments(0, records, 2);
        }
        uint32_t switched = 0;
        bool highSAP = false;
        const int32_t moved = step % 3 == 2 ? period->stepStreams(3, 1, &switched, &highSAP)
                                            : period->advance(7, 0, 1, &switched, &highSAP, nullptr);
        if (!oneOf(moved, {0, -1, 6})) __builtin_trap();
        if (moved == -1) break;
    }
    (void)period->segmentBoundary(true, 3, 0xFF);
    (void)period->averageSegmentDuration();
    bool changed = false;
    for (int32_t kind = 0; kind <= 7; ++kind)
        if (!oneOf(period->selectTrack(kind, 0, kernel::UTF8String::fromCString("en"), &changed), {0, 6, 24}))
            __builtin_trap();
    (void)period->trackLists();
}

void release(DASHManifest* manifest) {
    manifest->releasePeriods();
    manifest->releaseRef();
}
}  // namespace

// An MPD parses to 0 or 12 (5 for a remote element nobody serves); a parsed one merges a reload
// of itself, which matches every period, set and representation, and its periods play, split and
// clone.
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
        const uint32_t periods = manifest->periods().count();
        for (uint32_t i = 0; i < periods && i < 4; ++i) {
            DASHPeriod* period = manifest->periods()[i];
            play(period);
            (void)period->split(period->start + period->duration / 2);
        }
        (void)manifest->selectPeriodAt(0);
        auto* copy = static_cast<DASHManifest*>(manifest->clone(1));
        if (copy->periods().count() != manifest->periods().count()) __builtin_trap();
        if (copy->periods().count() != 0) play(copy->periods()[0]);
        release(copy);
    }
    release(manifest);
    return 0;
}
