// A download pass's tracks: a swap sets the whole pass aside and brings it back, taking the
// sources forgets what the tracks had open but keeps the masks, and destroying them lets every
// input go of its source before the sources and demuxers go.
#include <gtest/gtest.h>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/net/ByteSource.h"
#include "mediasdk/streaming/MediaResult.h"
#include "mediasdk/streaming/PassTracks.h"
#include "mediasdk/streaming/SegmentLoader.h"

using namespace mediasdk;

namespace {

int g_destroyed = 0;

class CountedDemuxer : public ElementaryStreamDemuxer {
public:
    ~CountedDemuxer() override { ++g_destroyed; }
    void parseHeader(ParseCompletion*) override {}
    int32_t getStreamFormat(demux::StreamFormat*) override { return kDemuxOk; }
    bool receiveData(const uint8_t*, int32_t) override { return true; }
};

// A source that has nothing to read: an input still attached to it asks it for bytes.
class CountedSource : public ByteSource {
public:
    ~CountedSource() override { ++g_destroyed; }
    int32_t open(const SourceOpenParams&, NetworkingParams*) override { return kSuccess; }
    kernel::UTF8String effectiveUrl() override { return kernel::UTF8String(); }
    void setSink(ByteSink*, void*) override {}
    void clearSink(ByteSink*) override {}
    int32_t read(int32_t) override { return ++reads, 0; }
    bool seek(int64_t) override { return false; }
    int32_t position(int64_t* position) override { return *position = 0, 0; }
    int reads = 0;
};

void fill(PassTracks* pass, uint32_t tracks, uint32_t marker) {
    for (uint32_t t = 0; t < tracks; ++t) {
        ASSERT_TRUE(pass->openedUrls.append("http://h/" + std::to_string(marker + t)));
        ASSERT_TRUE(pass->rangeStarts.append(marker + t));
        ASSERT_TRUE(pass->rangeEnds.append(marker + t + 1));
        ASSERT_TRUE(pass->downloadedUntil.append(marker * 10 + t));
        ASSERT_TRUE(pass->downloadStats.append(DownloadStats{}));
    }
    pass->segmentDoneMask = marker;
    pass->trackHoldMask = marker + 1;
    pass->currentTrack = tracks - 1;
    pass->lead = marker % 4;
    pass->skip = marker + 2;
    pass->trackContent = int32_t(marker) + 3;
    pass->segmentTimeOffset = marker * 1000;
}

}  // namespace

TEST(PassTracksTest, SwapSetsTheWholePassAsideAndBringsItBack) {
    PassTracks pass;
    PassTracks aside;
    fill(&pass, 3, 7);
    fill(&aside, 1, 20);
    pass.swap(&aside);
    EXPECT_EQ(pass.openedUrls.count(), 1u);
    EXPECT_EQ(pass.openedUrls[0], "http://h/20");
    EXPECT_EQ(pass.segmentDoneMask, 20u);
    EXPECT_EQ(pass.segmentTimeOffset, 20000);
    EXPECT_EQ(aside.downloadedUntil.count(), 3u);
    EXPECT_EQ(aside.downloadedUntil[2], 72);
    EXPECT_EQ(aside.currentTrack, 2u);
    pass.swap(&aside);
    EXPECT_EQ(pass.rangeEnds[2], 10);
    EXPECT_EQ(pass.trackHoldMask, 8u);
    EXPECT_EQ(pass.lead, 3u);
    EXPECT_EQ(pass.skip, 9u);
    EXPECT_EQ(pass.trackContent, 10);
    EXPECT_EQ(aside.downloadStats.count(), 1u);
}

TEST(PassTracksTest, TrackBitsMarkTheCurrentTrackBelowThirtyTwoOnly) {
    PassTracks pass;
    pass.currentTrack = 2;
    EXPECT_EQ(pass.holdTrack(), 4u);
    EXPECT_EQ(pass.endTrackOutput(), 4u);
    pass.currentTrack = 0;
    pass.endTrackOutput();
    EXPECT_EQ(pass.trackHoldMask, 4u);
    EXPECT_EQ(pass.segmentDoneMask, 5u);
    pass.currentTrack = 32;
    EXPECT_EQ(pass.trackBit(), 0u);
    EXPECT_EQ(pass.holdTrack(), 0u);
    EXPECT_EQ(pass.trackHoldMask, 4u);
}

TEST(PassTracksTest, DestroyingTheSourcesDetachesTheInputsFirst) {
    MediaEngine* engine = MediaEngine::instance();
    g_destroyed = 0;
    PassTracks pass;
    fill(&pass, 2, 1);
    auto* demuxer = new CountedDemuxer;
    auto* source = new CountedSource;
    auto* input = new SegmentLoader(source, demuxer);
    input->addRef();  // the pass's reference
    input->addRef();  // the test's, to look at the input afterwards
    ASSERT_TRUE(pass.trackDemuxers.append(demuxer));
    ASSERT_TRUE(pass.trackDemuxers.append(nullptr));
    ASSERT_TRUE(pass.trackLoaders.append(source));
    ASSERT_TRUE(pass.trackLoaders.append(nullptr));
    ASSERT_TRUE(pass.inputs.append(input));
    ASSERT_TRUE(pass.inputs.append(nullptr));

    PassTracks dropped;
    pass.takeSources(&dropped);
    EXPECT_EQ(pass.trackDemuxers.count() + pass.trackLoaders.count() + pass.inputs.count(), 0u);
    EXPECT_EQ(pass.openedUrls.count() + pass.rangeStarts.count() + pass.rangeEnds.count(), 0u);
    EXPECT_EQ(pass.downloadedUntil.count() + pass.downloadStats.count(), 0u);
    EXPECT_EQ(pass.segmentDoneMask, 1u);
    EXPECT_EQ(pass.currentTrack, 1u);
    EXPECT_EQ(dropped.inputs.count(), 2u);

    dropped.destroySources(engine);
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(dropped.trackDemuxers.count() + dropped.trackLoaders.count() + dropped.inputs.count(), 0u);
    // Detached: the input reads nothing from the source that is gone.
    EXPECT_EQ(input->readMore(1), kDemuxSourceAborted);
    EXPECT_EQ(input->refCount(), 1);
    input->release();
    engine->release();
}
