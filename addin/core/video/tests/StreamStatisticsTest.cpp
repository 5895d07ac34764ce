// The statistics windows, the frame-rate meter and the statistics line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StreamTestHost.h"
#include "core/video/FileStream.h"
#include "core/video/StreamStatistics.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

class StatsHost : public StreamTestHost {
public:
    bool StatisticsEnabled() override { return statistics; }
    void WriteCategoryLog(int32_t category, const std::string& line) override {
        EXPECT_EQ(category, 1);
        log.push_back(line);
    }
    bool statistics = true;
    std::vector<std::string> log;
};

TEST(StreamStatistics, ReceivedBytesByKindAndTheirRates) {
    StatsHost host;
    NetStream stream(&host);
    host.now = 10000;
    stream.RecordReceived(1000, TCMessage::kTypeVideo);
    stream.RecordReceived(300, TCMessage::kTypeAudio);
    stream.RecordReceived(50, TCMessage::kTypeData);
    EXPECT_EQ(stream.GetByteCount(9), 1000);
    EXPECT_EQ(stream.GetByteCount(41), 1000);
    EXPECT_EQ(stream.GetByteCount(8), 300);
    EXPECT_EQ(stream.GetByteCount(50), 50);
    EXPECT_EQ(stream.GetByteCount(51), 100);  // one video message
    EXPECT_EQ(stream.GetByteCount(0), 1350);
    EXPECT_EQ(stream.GetByteCount(7), 0);  // unknown channel
    host.now = 11500;                      // 1.5 s old: half weight
    EXPECT_DOUBLE_EQ(stream.GetBytesPerSecond(8), 300 * 0.5 * 1000 / 1500);
    host.now = 12000;
    EXPECT_EQ(stream.GetBytesPerSecond(8), 0);
}

TEST(StreamStatistics, AverageRateLeavesOutTheGaps) {
    StatsHost host;
    StatsWindow window;
    window.SetClock(&host);
    host.now = 100;
    window.Record(1000, 0);
    host.now = 1000;
    window.RecordGap(StatsWindow::kGapStart);
    host.now = 3000;
    window.RecordGap(StatsWindow::kGapEnd);
    host.now = 5100;
    window.Record(2000, 0);
    EXPECT_DOUBLE_EQ(window.AverageRate(), 3000.0 * 1000 / 3000);

    // A gap start that would take the last slot moves to slot 0 behind an empty sample.
    StatsWindow ring;
    ring.SetClock(&host);
    for (int i = 0; i < 510; ++i) ring.Record(1, 0);
    ring.RecordGap(StatsWindow::kGapStart);
    EXPECT_EQ(ring.samples[511].kind, 0);
    EXPECT_EQ(ring.samples[511].bytes, 0u);
    EXPECT_EQ(ring.samples[511].time, host.now);
    EXPECT_EQ(ring.samples[0].kind, StatsWindow::kGapStart);
    EXPECT_EQ(ring.total, 510);
}

TEST(StreamStatistics, FrameRateMeter) {
    StatsHost host;
    NetStream stream(&host);
    host.now = 1000;
    for (int i = 0; i < 15; ++i, host.now += 40) stream.CountFrame(true);
    EXPECT_EQ(stream.currentFps, 0);
    stream.CountFrame(true);  // the 16th frame: 15 intervals of 40 ms
    EXPECT_DOUBLE_EQ(stream.currentFps, 25);
    const uint32_t last = host.now;
    const uint32_t first = last - 600;
    host.now = last + 4000;
    stream.CountFrame(false);
    EXPECT_DOUBLE_EQ(stream.currentFps, 16000.0 / (host.now - first));
    host.now = last + 4001;
    stream.CountFrame(false);
    EXPECT_EQ(stream.currentFps, 0);
    EXPECT_EQ(stream.decodedFrames, 0u);
}

// The reset before a new play starts the frame rate and its average afresh, so the line at the
// next close averages only what that play showed.
TEST(StreamStatistics, ANewPlaysResetForgetsTheFrameRate) {
    StatsHost host;
    NetStream stream(&host);
    for (int i = 0; i < 17; ++i, host.now += 40) stream.CountFrame(true);
    ASSERT_EQ(stream.fpsCount, 2u);
    ASSERT_DOUBLE_EQ(stream.currentFps, 25);
    stream.ResetStreamState(false, false);
    EXPECT_EQ(stream.fpsCount, 0u);
    EXPECT_EQ(stream.fpsSum, 0);
    EXPECT_EQ(stream.currentFps, 0);
}

TEST(StreamStatistics, TheLineWrittenAtClose) {
    StatsHost host;
    NetStream stream(&host);
    stream.connectionUri = "rtmpe://example.test/app";
    for (int i = 0; i < 16; ++i, host.now += 40) stream.CountFrame(true);
    stream.Close(false);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0],
              "encodedFPS=0.000000,droppedFrames=0,encodedAudioBitrate=0k,hardwareDecode=no,render=Video,DRM=Yes,"
              "url=rtmpe://example.test/app\r\n");
    EXPECT_EQ(stream.fpsCount, 0u);
    stream.Close(false);  // nothing counted since: no line
    EXPECT_EQ(host.log.size(), 1u);
}

// A local play names its file rather than the connection to null, and a stream shown on a
// StageVideo says so.
TEST(StreamStatistics, TheLineNamesTheFileReadAndTheStageVideo) {
    StatsHost host;
    NetStream stream(&host);
    stream.playback.reset(new FileStream(&stream, host.version, nullptr));
    stream.fileStream = stream.playback.get();
    stream.playback->Open("file:///media/clip.zlv", false);
    stream.stageVideoPresentation = true;
    for (int i = 0; i < 16; ++i, host.now += 40) stream.CountFrame(true);
    stream.LogStatistics();
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0],
              "encodedFPS=0.000000,droppedFrames=0,encodedAudioBitrate=0k,hardwareDecode=no,render=StageVideo,DRM=No,"
              "url=file:///media/clip.zlv\r\n");
    stream.fileStream = nullptr;
    stream.playback.reset();
}

// A telemetry session that writes down the spans it is given.
class SpanTelemetry final : public zvm::PlayerTelemetry {
public:
    uint64_t GetTime() override { return ++clock; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { spans.emplace_back(name); }
    uint64_t clock = 0;
    std::vector<std::string> spans;
};

class TelemetryHost final : public StreamTestHost {
public:
    zvm::PlayerTelemetry* Telemetry() override { return &telemetry; }
    SpanTelemetry telemetry;
};

TEST(StreamStatistics, CloseAndTheDecodingStepAreTimedWhileTelemetryIsActive) {
    TelemetryHost host;
    NetStream stream(&host);
    stream.Close(false);
    EXPECT_TRUE(host.telemetry.spans.empty());
    host.telemetry.active = true;
    // Without a decoder the step decodes nothing and is not timed.
    stream.Update();
    stream.Close(false);
    EXPECT_EQ(host.telemetry.spans, std::vector<std::string>{".network.close"});
}

}  // namespace
