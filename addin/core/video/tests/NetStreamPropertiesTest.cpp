// What script reads of a stream's buffers: the zero-buffer queue's span and per-kind measures,
// the buffer length by what the stream does, the decoder's share in the lengths and the back
// buffer's use by the server's capability.
#include <gtest/gtest.h>

#include "StreamTestHost.h"

#include <vector>

#include "core/video/NetStream.h"
#include "core/video/TCMessage.h"

namespace {

constexpr int kAudio = TCMessage::kKindAudio;
constexpr int kVideo = TCMessage::kKindVideo;
constexpr int kData = TCMessage::kKindData;

struct Measures {
    const char* name;
    std::vector<std::pair<int, uint32_t>> messages;  // kind (0 audio, 1 video), time
    uint32_t span;
    double audioSpan, videoSpan, audioBytes, videoBytes;
};

TEST(NetStreamPropertiesTest, ZeroBufferQueueMeasures) {
    // Audio messages carry 5 payload bytes, video key frames 3.
    const Measures cases[] = {
        {"empty", {}, 0, 0, 0, 0, 0},
        {"one message", {{kAudio, 100}}, 1, 1, 0, 5, 0},
        {"equal times", {{kAudio, 100}, {kVideo, 100}}, 1, 1, 1, 5, 3},
        {"both kinds", {{kAudio, 100}, {kAudio, 300}, {kVideo, 50}, {kVideo, 250}}, 250, 200, 200, 10, 6},
        {"video only", {{kVideo, 40}, {kVideo, 80}, {kVideo, 120}}, 80, 0, 80, 0, 9},
    };
    for (const Measures& c : cases) {
        SCOPED_TRACE(c.name);
        NetStreamDirectQueue queue;
        for (const auto& [kind, time] : c.messages) queue.Add(kind == kAudio ? Audio(time) : Key(time));
        EXPECT_EQ(queue.Span(), c.span);
        EXPECT_EQ(queue.KindSpan(kAudio), c.audioSpan);
        EXPECT_EQ(queue.KindSpan(kVideo), c.videoSpan);
        EXPECT_EQ(queue.KindBytes(kAudio), c.audioBytes);
        EXPECT_EQ(queue.KindBytes(kVideo), c.videoBytes);
        EXPECT_EQ(queue.KindBytes(kData), 0);
        // Kinds out of range measure nothing.
        EXPECT_EQ(queue.KindBytes(-1), 0);
        EXPECT_EQ(queue.KindSpan(7), 0);
    }
}

class CapabilityHost : public StreamTestHost {
public:
    uint32_t ServerCapabilities() override { return capabilities; }
    uint32_t capabilities = 0;
};

TEST(NetStreamPropertiesTest, BufferLengthFollowsWhatTheStreamDoes) {
    CapabilityHost host;
    NetStream stream(&host);
    stream.directQueue.active = true;
    stream.directQueue.Add(Audio(1000));
    stream.directQueue.Add(Audio(1400));
    stream.directQueue.Add(Key(1100));
    // Neither playing nor publishing: nothing is buffered.
    EXPECT_EQ(stream.BufferLength(), 0u);
    EXPECT_EQ(stream.BufferedBytes(kAudio), 0);
    stream.streamKind = 2;
    // Playing without a buffer time: the zero-buffer queue's span and bytes.
    EXPECT_EQ(stream.BufferLength(), 400u);
    EXPECT_EQ(stream.BufferedBytes(kAudio), 10);
    EXPECT_EQ(stream.BufferedSpan(kAudio), 400);
    EXPECT_EQ(stream.BufferedSpan(kVideo), 1);
    EXPECT_EQ(stream.LiveDelay(), 400);
    // The lengths with the decoder's share: what was received past the stream's time.
    stream.time = 1.0;
    stream.lastAudioTs = 1600;
    stream.lastVideoTs = 900;
    EXPECT_DOUBLE_EQ(stream.GetBufferLength(kAudio), (400 + 600) / 1000.0);
    EXPECT_DOUBLE_EQ(stream.GetBufferLength(kVideo), 1 / 1000.0);
    stream.videoBufferBytesExtra = 7;
    EXPECT_EQ(stream.GetBufferBytes(kVideo), 3 + 7);
    // Publishing without a send queue limit buffers nothing.
    stream.streamKind = 1;
    EXPECT_EQ(stream.BufferedBytes(kAudio), 0);
    EXPECT_EQ(stream.BufferedSpan(kAudio), 0);
    stream.directQueue.Clear();
}

TEST(NetStreamPropertiesTest, TheBackBufferNeedsTheServersSeekCapabilityAndTheSwitch) {
    CapabilityHost host;
    NetStream stream(&host);
    stream.receiveQueue.SetBufferTime(1000);
    stream.inBufferSeek = true;
    EXPECT_FALSE(stream.BackBufferUsable());
    host.capabilities = 0x40;
    EXPECT_TRUE(stream.BackBufferUsable());
    stream.inBufferSeek = false;
    EXPECT_FALSE(stream.BackBufferUsable());
    stream.inBufferSeek = true;
    stream.receiveQueue.SetBufferTime(0);
    EXPECT_FALSE(stream.BackBufferUsable());
}

}  // namespace
