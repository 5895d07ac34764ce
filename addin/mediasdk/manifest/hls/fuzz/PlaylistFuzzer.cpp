#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSMediaGroup.h"
#include "mediasdk/manifest/hls/HLSPlaylistListener.h"
#include "mediasdk/manifest/hls/HLSSegment.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

using namespace mediasdk;

namespace {
// Keeps everything, touches every text it is given and resolves every segment.
struct KeepingListener : HLSPlaylistListener {
    static void touch(const kernel::UTF8String& s) {
        volatile uint8_t sink = 0;
        for (int64_t i = 0; i <= s.length(); ++i) sink = sink + s.data()[i];
    }
    int32_t onVariant(const HLSVariant& v) override {
        touch(v.uri);
        touch(v.codecs);
        return 0;
    }
    int32_t onMediaGroup(const HLSMediaGroup& g) override {
        touch(g.uri);
        return 0;
    }
    int32_t onIFrameVariant(const HLSVariant& v) override { return onVariant(v); }
    int32_t onSegment(HLSSegment* s) override {
        s->start = segments.empty() ? 0 : segments.back()->start;
        segments.emplace_back(s);
        touch(s->resolvedURI());
        touch(s->initRange().url);
        if (s->byteLength != INT64_MAX && (s->byteLength < 0 || s->byteOffset < 0)) __builtin_trap();
        return 0;
    }
    int32_t onInitSection(HLSInitSection* i) override {
        inits.emplace_back(i);
        return 0;
    }
    HLSSegment* lastSegment() override { return segments.empty() ? nullptr : segments.back().get(); }
    int32_t onCue(AttributeTable* t) override {
        for (uint32_t i = 0; i < t->count(); ++i) touch(*t->valueAt(i));
        t->release();
        return 0;
    }
    void onSubscribedTag(const kernel::UTF8String& line) override { touch(line); }
    void onTargetDuration(int32_t ms) override {
        if (ms < 0) __builtin_trap();
    }
    void onEndList() override {}
    void onMediaTime(int64_t t) override {
        if (t < 0) __builtin_trap();
    }
    void onPlaylistEnd() override {}
    void onParseError() override {}
    std::vector<std::unique_ptr<HLSSegment>> segments;
    std::vector<std::unique_ptr<HLSInitSection>> inits;
};
}  // namespace

// Any text parses to 0 or 12 in every mode, reading nothing past it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kSubscribed[] = {"#EXT-X-DATERANGE", "#EXT-X-CUE"};
    static const char* const kAds[] = {"#EXT-X-CUE-OUT", "#EXT-X-CUE-IN"};
    SubscribedTagConfig tags;
    tags.subscribedTags = kSubscribed;
    tags.subscribedTagCount = 2;
    tags.adTags = kAds;
    tags.adTagCount = 2;
    // A heap copy of exactly the input, so a read past it is caught.
    std::vector<uint8_t> copy(data, data + size);
    const kernel::UTF8String base = kernel::UTF8String::fromCString("http://fuzz.test/a/b/index.m3u8?t=1");
    for (int mode = 0; mode < 3; ++mode) {
        KeepingListener listener;
        HLSTagParser parser(nullptr, &listener, copy.data(), copy.size(), &tags, mode != 1);
        const int32_t status = parser.parse(base, mode == 0, mode == 2 ? 2 : 0);
        if (status != 0 && status != 12) __builtin_trap();
    }
    return 0;
}
