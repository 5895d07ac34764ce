// The track set a change of track set left behind: the pass's demuxers are kept and the set kept
// before handed back, a splice step borrows them, and destroying them leaves none.
#include <gtest/gtest.h>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/streaming/PreviousTrackSet.h"

using namespace mediasdk;

namespace {

int g_destroyed = 0;

class HoldingDemuxer : public ElementaryStreamDemuxer {
public:
    explicit HoldingDemuxer(bool pending) : m_pending(pending) {}
    ~HoldingDemuxer() override { ++g_destroyed; }
    void parseHeader(ParseCompletion*) override {}
    int32_t getStreamFormat(demux::StreamFormat*) override { return kDemuxOk; }
    bool receiveData(const uint8_t*, int32_t) override { return true; }
    bool hasPendingData() override { return m_pending; }

private:
    bool m_pending;
};

}  // namespace

TEST(PreviousTrackSetTest, KeepingAPassHandsTheSetKeptBeforeBackAndASpliceBorrowsTheKeptOnes) {
    auto* first = new HoldingDemuxer(false);
    auto* second = new HoldingDemuxer(true);
    PreviousTrackSet previous;
    PreviousTrackSet::Demuxers pass;
    ASSERT_TRUE(pass.append(first));
    ASSERT_TRUE(pass.append(nullptr));  // a track without a demuxer
    PreviousTrackSet::Demuxers stale;
    previous.keep(&pass, &stale);
    EXPECT_EQ(pass.count(), 0u);
    EXPECT_EQ(stale.count(), 0u);
    EXPECT_EQ(previous.count(), 2u);
    EXPECT_FALSE(previous.hasPendingData());

    ASSERT_TRUE(pass.append(second));
    previous.keep(&pass, &stale);
    ASSERT_EQ(stale.count(), 2u);
    EXPECT_EQ(stale[0], first);
    EXPECT_TRUE(previous.hasPendingData());

    PreviousTrackSet::Demuxers step;
    previous.swap(&step);
    EXPECT_EQ(previous.count(), 0u);
    ASSERT_EQ(step.count(), 1u);
    EXPECT_EQ(step[0], second);
    previous.swap(&step);
    EXPECT_EQ(previous.count(), 1u);

    MediaEngine* engine = MediaEngine::instance();
    g_destroyed = 0;
    previous.destroy(engine);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(previous.count(), 0u);
    EXPECT_FALSE(previous.hasPendingData());
    previous.destroy(engine);  // nothing kept: nothing destroyed twice
    EXPECT_EQ(g_destroyed, 1);
    delete first;
    engine->release();
}
