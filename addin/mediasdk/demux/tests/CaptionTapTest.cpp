// A transport-stream demuxer made by the engine takes its buffers from the engine's pool and hands
// every H.264 SEI unit on as a data sample, at its access unit's time.
#include <gtest/gtest.h>

#include "DemuxTestSupport.h"
#include "mediasdk/demux/M2TSDemuxer.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

namespace {

constexpr int32_t kTransportStreamType = 30;

TEST(CaptionTap, SeiUnitsOfTheStreamBecomeDataSamples) {
    MediaEngine* engine = MediaEngine::instance();
    ASSERT_TRUE(MediaEngine::setComponentConstructor(
        kTransportStreamType, [](MediaEngine*) -> MediaComponent* { return new M2TSDemuxer(); }));
    auto* ts = static_cast<M2TSDemuxer*>(engine->createComponent(kTransportStreamType));
    ASSERT_NE(ts, nullptr);
    ASSERT_EQ(ts->engine(), engine);
    {
        demuxtest::Rig rig(ts, demuxtest::readFile(demuxtest::dataPath("h264_aac.ts")), 4096);
        rig.run();
        std::vector<int64_t> expected;
        for (const RecordedSample& s : rig.receiver.samplesOf(kMediaVideo)) {
            if (s.kind != kSampleKeyFrame && s.kind != kSampleFrame) continue;
            for (const demuxtest::Bytes& unit : demuxtest::lengthPrefixedUnits(s.payload))
                if ((unit[0] & 0x1F) == 6) expected.push_back(s.time);
        }
        ASSERT_FALSE(expected.empty());
        std::vector<int64_t> got;
        for (const RecordedSample& s : rig.receiver.samplesOf(kMediaData, kSampleSEI)) got.push_back(s.time);
        EXPECT_EQ(got, expected);
    }
    MediaEngine::setComponentConstructor(kTransportStreamType, nullptr);
    engine->release();
}

}  // namespace
