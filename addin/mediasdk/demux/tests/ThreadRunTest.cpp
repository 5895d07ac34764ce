// The transport-stream demuxer parsing on its own thread while the test waits for the end.
#include <gtest/gtest.h>

#include "DemuxTestSupport.h"
#include "mediasdk/demux/M2TSDemuxer.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/kernel/IKernel.h"

using namespace mediasdk;

namespace {

using demuxtest::Bytes;
using demuxtest::TsWriter;

constexpr int kPmtPid = 0x1000;

Bytes stream() {
    TsWriter w;
    w.section(0, demuxtest::pat({{1, kPmtPid}}));
    w.section(kPmtPid, demuxtest::pmt({{0x0F, 0x100, {}}}));
    for (int i = 0; i < 2; ++i) {
        Bytes payload;
        for (int f = 0; f < 2; ++f) {
            const Bytes frame = demuxtest::adtsFrame(3, 20);
            payload.insert(payload.end(), frame.begin(), frame.end());
        }
        w.pes(0x100, demuxtest::pesPacket(0xC0, 90000 * (i + 1), payload));
    }
    return w.out;
}

// The kernel's threads need its process state.
class M2TSThreadRuns : public ::testing::Test {
protected:
    void SetUp() override { kernel::startup(0, nullptr, nullptr); }
    void TearDown() override { kernel::shutdown(); }
};

TEST_F(M2TSThreadRuns, OwnThreadParsesUntilTheEnd) {
    demuxtest::Rig rig(new M2TSDemuxer(), stream(), 100);
    auto& ts = *static_cast<M2TSDemuxer*>(rig.demuxer.get());
    ts.setMode(M2TSDemuxer::kModeRun);
    ASSERT_TRUE(rig.receiver.waitForEnd());
    ts.stop();
    EXPECT_EQ(ts.getState(), M2TSDemuxer::kEnded);
    EXPECT_EQ(rig.receiver.samplesOf(kMediaAudio, kSampleAudioFrame).size(), 4u);
    EXPECT_TRUE(rig.source.stopped());
}

}  // namespace
