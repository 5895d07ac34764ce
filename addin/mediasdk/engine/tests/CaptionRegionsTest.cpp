#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/captions/RegionList.h"
#include "mediasdk/engine/captions/SEICaptionExtractor.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/engine/samples/SampleSink.h"

using namespace mediasdk;

namespace {

CaptionRect rect(int32_t l, int32_t t, int32_t r, int32_t b) { return {l, r, t, b}; }

class KeepingSink : public SampleSink {
public:
    ~KeepingSink() override {
        for (MediaSample* s : samples) s->release();
    }
    bool push(MediaSample* sample, int32_t flags) override {
        EXPECT_EQ(flags, 0);
        samples.push_back(sample);
        return true;
    }
    std::vector<MediaSample*> samples;
};

class RecordingOwner : public CaptionSurfaceOwner {
public:
    void regionChanged(const RegionChange& change) override { changes.push_back(change); }
    std::vector<RegionChange> changes;
};

MediaSample* videoSample(int32_t kind, const std::vector<uint8_t>& bytes) {
    MediaBuffer* buffer = MediaBuffer::create(int32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer->data());
    return MediaSample::create(kMediaVideo, kind, 7 * kNanosPerMs, buffer);
}

}  // namespace

TEST(RegionList, AddKeepsOneCopyAndMergesTheCheapestPair) {
    RegionList list;
    list.add(rect(0, 0, 10, 10));
    list.add(rect(0, 0, 10, 10));
    EXPECT_EQ(list.count(), 1u);
    list.add(rect(100, 0, 110, 10));
    list.add(rect(0, 100, 10, 110));
    EXPECT_EQ(list.count(), 3u);    // far apart: no merge without force
    list.add(rect(12, 0, 20, 10));  // the fourth forces the cheapest pair: it and the first
    ASSERT_EQ(list.count(), 3u);
    EXPECT_EQ(list.at(0), rect(0, 0, 20, 10));
    EXPECT_EQ(list.areaAt(0), 200);
    EXPECT_EQ(list.bounds(), rect(0, 0, 110, 110));

    RegionList overlapping;
    overlapping.add(rect(0, 0, 10, 10));
    overlapping.add(rect(2, 2, 10, 10));  // inside: the union costs less than both
    EXPECT_EQ(overlapping.count(), 1u);

    RegionList empty;
    empty.offset(5, 5);
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(empty.bounds(), CaptionRect());
    list.offset(1, 2);
    EXPECT_EQ(list.at(0), rect(1, 2, 21, 12));
    EXPECT_EQ(list.bounds(), rect(1, 2, 111, 112));

    RegionList copy;
    copy.addAll(list);
    EXPECT_EQ(copy.count(), 3u);
    EXPECT_EQ(copy.bounds(), list.bounds());
}

// Any rectangles added: afterwards none overlap and every pixel of an input is covered.
TEST(RegionList, RemoveOverlapsSeparatesAndCoversEverything) {
    std::mt19937 random(5);
    constexpr int kSize = 40;
    for (int round = 0; round < 2000; ++round) {
        RegionList list;
        std::vector<CaptionRect> inputs;
        const int n = 1 + int(random() % 6);
        for (int i = 0; i < n; ++i) {
            const int l = int(random() % kSize), t = int(random() % kSize);
            const CaptionRect r = rect(l, t, l + 1 + int(random() % 15), t + 1 + int(random() % 15));
            inputs.push_back(r);
            list.add(r);
        }
        list.removeOverlaps();
        for (uint32_t i = 0; i < list.count(); ++i)
            for (uint32_t j = i + 1; j < list.count(); ++j)
                ASSERT_FALSE(list.at(i).intersects(list.at(j))) << "round " << round;
        for (const CaptionRect& r : inputs)
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    bool covered = false;
                    for (uint32_t i = 0; i < list.count() && !covered; ++i)
                        covered = list.at(i).intersects(rect(x, y, x + 1, y + 1));
                    ASSERT_TRUE(covered) << "round " << round << " pixel " << x << "," << y;
                }
    }
}

TEST(RegionList, ClearRegionsZeroesOnlyTheClippedPart) {
    constexpr int kW = 8, kH = 6;
    std::vector<uint32_t> pixels(kW * kH, 0xFFFFFFFF);
    RegionList list;
    list.add(rect(6, 4, 20, 20));    // runs off the right and bottom
    list.add(rect(-5, -5, -1, -1));  // wholly off the surface
    RecordingOwner owner;
    clearRegions(reinterpret_cast<uint8_t*>(pixels.data()), kW * 4, rect(0, 0, kW, kH), &owner, list);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            EXPECT_EQ(pixels[y * kW + x], (x >= 6 && y >= 4) ? 0u : 0xFFFFFFFFu) << x << "," << y;
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].rect, rect(6, 4, 8, 6));
    EXPECT_EQ(owner.changes[0].format, kRegionFormatBGRA);
    EXPECT_EQ(owner.changes[0].surfaceFixed[1], kW << 16);
}

TEST(SEICaptionExtractor, ForwardsTheSEIOfAnAccessUnit) {
    MediaEngine* engine = MediaEngine::instance();
    {
        SEICaptionExtractor tap;
        tap.init(engine);
        KeepingSink sink;
        tap.setSink(&sink);
        // AUD, SEI (user data, type 4, size 3), slice, each with a 4-byte length.
        const std::vector<uint8_t> unit = {0,    0,    0,    2,    0x09, 0xF0, 0, 0, 0,    6,    0x06, 0x04,
                                           0x03, 0xB5, 0x00, 0x31, 0,    0,    0, 3, 0x65, 0x88, 0x84};
        MediaSample* frame = videoSample(kSampleKeyFrame, unit);
        tap.onSample(frame);
        EXPECT_TRUE(sink.samples.empty());  // no configuration yet: no length size known

        MediaSample* config = videoSample(kSampleAVCConfig, {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0});
        tap.onSample(config);
        EXPECT_EQ(tap.nalLengthSize(), 4);
        tap.onSample(frame);
        ASSERT_EQ(sink.samples.size(), 1u);
        const MediaSample* sei = sink.samples[0];
        EXPECT_EQ(sei->mediaType, kMediaData);
        EXPECT_EQ(sei->kind, kSampleSEI);
        EXPECT_EQ(sei->time, 7 * kNanosPerMs);
        ASSERT_EQ(sei->size, 5);  // the unit less its header byte's share and the 0xFF runs (none)
        EXPECT_EQ(sei->data[0], 0x06);
        EXPECT_EQ(frame->count(), 1);  // the tap only reads

        // A length running past the sample stops the walk.
        MediaSample* cut = videoSample(kSampleFrame, {0, 0, 0, 50, 0x06, 0x04});
        tap.onSample(cut);
        EXPECT_EQ(sink.samples.size(), 1u);
        MediaSample* hevc = videoSample(kSampleHEVCConfig, {1});
        tap.onSample(hevc);
        EXPECT_EQ(tap.nalLengthSize(), 4);
        for (MediaSample* s : {frame, config, cut, hevc}) s->release();
    }
    engine->release();
}
