// Buffer time changes and the control message they send, steps inside the back buffer, and the
// ZLV byte stream script appends: headers and tags split anywhere, seek points, rebasing after a
// seek reset, the end of a sequence and bad headers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StreamTestHost.h"
#include "core/video/NetStream.h"
#include "platform/PlayerTrace.h"

namespace {

using TimeList = std::vector<uint32_t>;

class ControlHost : public StreamTestHost {
public:
    void QueueControlBytes(NetStream*, const uint8_t* bytes, uint32_t length) override {
        control.emplace_back(bytes, bytes + length);
    }
    std::vector<std::vector<uint8_t>> control;
};

class SeekPointStream : public NetStream {
public:
    using NetStream::NetStream;
    void OnSeekPoint(uint32_t timeMs, uint64_t position) override { points.push_back({timeMs, position}); }
    std::vector<std::pair<uint32_t, uint64_t>> points;
};

std::vector<uint8_t> Header(uint32_t headerSize = 9) {
    return {'Z',
            'L',
            'V',
            1,
            5,
            uint8_t(headerSize >> 24),
            uint8_t(headerSize >> 16),
            uint8_t(headerSize >> 8),
            uint8_t(headerSize),
            0,
            0,
            0,
            0};
}

std::vector<uint8_t> Tag(uint8_t type, uint32_t time, std::vector<uint8_t> payload) {
    const uint32_t size = uint32_t(payload.size());
    std::vector<uint8_t> tag = {type,
                                uint8_t(size >> 16),
                                uint8_t(size >> 8),
                                uint8_t(size),
                                uint8_t(time >> 16),
                                uint8_t(time >> 8),
                                uint8_t(time),
                                uint8_t(time >> 24),
                                0,
                                0,
                                1};
    tag.insert(tag.end(), payload.begin(), payload.end());
    const uint32_t previous = size + 11;
    for (int shift : {24, 16, 8, 0}) tag.push_back(uint8_t(previous >> shift));
    return tag;
}

class Append : public ::testing::Test {
protected:
    Append() : stream(&host) {
        stream.appendBytesMode = true;
        stream.receiveQueue.SetBufferTime(100);
    }
    void Feed(const std::vector<uint8_t>& bytes) { stream.AppendBytes(bytes.data(), uint32_t(bytes.size())); }
    std::vector<uint32_t> VideoTimes() { return Times(stream.receiveQueue.Forward(1)); }

    ControlHost host;
    SeekPointStream stream;
};

TEST_F(Append, HeaderAndTagsSplitAnywhere) {
    std::vector<uint8_t> bytes = Header();
    for (uint32_t t = 0; t < 200; t += 40) {
        std::vector<uint8_t> tag = Tag(9, t, {uint8_t(t == 0 || t == 120 ? 0x12 : 0x22), 1, 2, 3});
        bytes.insert(bytes.end(), tag.begin(), tag.end());
    }
    std::vector<uint8_t> audio = Tag(8, 20, {0x0F, 9, 9});
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    // Five header bytes parse nothing; the next four complete the header.
    stream.AppendBytes(bytes.data(), 5);
    EXPECT_TRUE(stream.needHeader);
    stream.AppendBytes(bytes.data() + 5, 4);
    EXPECT_FALSE(stream.needHeader);
    EXPECT_EQ(stream.appendBuffer.consumed, 9u);
    stream.AppendBytes(bytes.data() + 9, 4);  // the previous-tag size goes at once
    EXPECT_EQ(stream.appendBuffer.consumed, 13u);
    for (size_t at = 13; at < bytes.size(); at += 3) {
        stream.AppendBytes(bytes.data() + at, uint32_t(std::min<size_t>(3, bytes.size() - at)));
    }
    EXPECT_EQ(VideoTimes(), (TimeList{0, 40, 80, 120, 160}));
    EXPECT_EQ(stream.receiveQueue.Forward(0).Count(), 1u);
    EXPECT_EQ(stream.receiveQueue.Forward(1).head->Length(), 4u);
    // Seek points: the keyframes (and nothing after the first video tag but keyframes).
    ASSERT_EQ(stream.points.size(), 2u);
    EXPECT_EQ(stream.points[0], (std::pair<uint32_t, uint64_t>{0, 13}));
    EXPECT_EQ(stream.points[1].first, 120u);
    EXPECT_EQ(stream.points[1].second, 13u + 3 * 19);
}

// The script client hears each seek point as "onSeekPoint" with the time in seconds and the
// tag's byte position; a stream without a script object calls nothing.
TEST(AppendSeekPoints, TheScriptClientHearsOnSeekPoint) {
    class ClientHost : public StreamTestHost {
    public:
        bool HasScriptVmObject(NetStream*) override { return scripted; }
        bool InvokeClientHandler(NetStream*, const std::string& name, const StreamValues& args, StreamValue*) override {
            std::string line = name;
            for (const StreamValue& value : args) line += " " + std::to_string(value ? value->number : -1);
            calls.push_back(line);
            return true;
        }
        bool scripted = true;
        std::vector<std::string> calls;
    };
    for (bool scripted : {true, false}) {
        ClientHost host;
        host.scripted = scripted;
        NetStream stream(&host);
        stream.appendBytesMode = true;
        stream.receiveQueue.SetBufferTime(100);
        std::vector<uint8_t> bytes = Header();
        const std::vector<uint8_t> key = Tag(9, 1500, {0x12, 1, 2, 3});
        bytes.insert(bytes.end(), key.begin(), key.end());
        stream.AppendBytes(bytes.data(), uint32_t(bytes.size()));
        if (scripted) {
            EXPECT_EQ(host.calls, (std::vector<std::string>{"onSeekPoint 1.500000 13.000000"}));
        } else {
            EXPECT_TRUE(host.calls.empty());
        }
    }
}

TEST_F(Append, ALargeHeaderSizeIsSkippedAsItArrives) {
    std::vector<uint8_t> bytes = Header(9 + 1000);
    bytes.resize(bytes.size() + 1000, 0xEE);
    std::vector<uint8_t> tag = Tag(9, 0, {0x12, 0});
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    for (size_t at = 0; at < bytes.size(); at += 100) {
        stream.AppendBytes(bytes.data() + at, uint32_t(std::min<size_t>(100, bytes.size() - at)));
    }
    EXPECT_EQ(VideoTimes(), (TimeList{0}));
}

TEST_F(Append, BadHeaderIsIgnoredUntilTheNextReset) {
    Feed({'F', 'L', 'X', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0});
    EXPECT_TRUE(stream.appendInvalid);
    Feed(Header());
    EXPECT_TRUE(stream.needHeader);
    EXPECT_TRUE(stream.AppendBytesAction("resetBegin"));
    Feed(Header());
    Feed(Tag(9, 0, {0x12, 0}));
    EXPECT_EQ(VideoTimes(), (TimeList{0}));
    EXPECT_FALSE(stream.AppendBytesAction("resetSomething"));
}

TEST_F(Append, ResetSeekRebasesTheNextTag) {
    Feed(Header());
    Feed(Tag(9, 0, {0x12, 0}));
    Feed(Tag(9, 40000, {0x12, 0}));
    EXPECT_TRUE(stream.AppendBytesAction("resetSeek"));
    Feed(Tag(9, 0, {0x12, 0}));
    Feed(Tag(9, 40, {0x22, 0}));
    EXPECT_EQ(VideoTimes(), (TimeList{0, 40000, 40000, 40040}));
    // The reset's marker: an empty audio message at the last time.
    ASSERT_EQ(stream.receiveQueue.Forward(0).Count(), 1u);
    EXPECT_EQ(stream.receiveQueue.Forward(0).head->Timestamp(), 40000u);
    EXPECT_EQ(stream.receiveQueue.Forward(0).head->Flags() & 1, 1);
}

TEST_F(Append, EndSequenceOnceWithAnAvcEnd) {
    Feed(Header());
    Feed(Tag(9, 0, {0x17, 0, 0, 0, 0, 1}));
    Feed(Tag(9, 0, {0x17, 1, 0, 0, 0, 5}));
    EXPECT_TRUE(stream.AppendBytesAction("endSequence"));
    EXPECT_TRUE(stream.AppendBytesAction("endSequence"));
    EXPECT_EQ(stream.receiveQueue.Forward(1).Count(), 3u);
    EXPECT_TRUE(IsAvcPacket(stream.receiveQueue.Forward(1).tail, kAvcEndOfSequence));
    EXPECT_EQ(stream.receiveQueue.Forward(0).Count(), 1u);
    EXPECT_TRUE(stream.receiveQueue.endOfStream);
}

TEST(BufferTime, SwitchesQueuesAndTellsTheServer) {
    ControlHost host;
    NetStream stream(&host);
    stream.hasConnection = true;
    stream.streamId = 0x01020304;
    stream.RouteToDirectQueue(Key(0));
    stream.RouteToDirectQueue(Audio(0));
    EXPECT_TRUE(stream.directQueue.active);
    stream.SetBufferTime(2000);
    EXPECT_FALSE(stream.directQueue.active);
    EXPECT_FALSE(stream.noRebuffer);
    EXPECT_EQ(stream.receiveQueue.Forward(1).Count(), 1u);  // video moves over, audio stays
    EXPECT_EQ(stream.directQueue.Head(0)->Timestamp(), 0u);
    ASSERT_EQ(host.control.size(), 1u);
    EXPECT_EQ(host.control[0], (std::vector<uint8_t>{0, 3, 1, 2, 3, 4, 0, 0, 0x07, 0xD0}));
    stream.SetBufferTime(2000);
    EXPECT_EQ(host.control.size(), 1u);
    stream.SetBufferTime(0);
    EXPECT_TRUE(stream.directQueue.active);
    EXPECT_TRUE(stream.noRebuffer);
    EXPECT_TRUE(stream.receiveQueue.Forward(1).Empty());
    EXPECT_EQ(stream.directQueue.Head(1)->Timestamp(), 0u);
    EXPECT_EQ(host.control.size(), 2u);
}

// Streams that peers serve have no server stream to hear a buffer time: a direct peer's stream
// starts afresh instead, a direct publisher's and a group's send nothing.
TEST(BufferTime, PeerServedStreamsTellNoServer) {
    struct Case {
        const char* name;
        bool directPeer, directConnections;
        const char* peerId;
    };
    const Case cases[] = {
        {"direct peer", true, false, ""},
        {"direct publisher", false, true, ""},
        {"group", false, false, "G:0101"},
    };
    for (const Case& c : cases) {
        ControlHost host;
        NetStream stream(&host);
        stream.hasConnection = true;
        stream.streamId = 7;
        stream.isDirectPeer = c.directPeer;
        stream.directConnections = c.directConnections;
        stream.peerId = c.peerId;
        stream.SetBufferTime(1000);
        stream.receiveQueue.Add(Key(0));
        stream.audioSampleAccess = stream.videoSampleAccess = true;
        stream.SetBufferTime(2000);
        EXPECT_TRUE(host.control.empty()) << c.name;
        // Only the direct peer's stream is cleared as a stream begin clears it.
        EXPECT_EQ(stream.receiveQueue.Forward(1).Empty(), c.directPeer) << c.name;
        EXPECT_EQ(stream.videoSampleAccess, !c.directPeer) << c.name;
    }
}

// A server that seeks inside its buffer: the commands the stream sends, by name and first argument.
class InBufferSeekHost : public StreamTestHost {
public:
    uint32_t ServerCapabilities() override { return 0x40; }
    void PostMessage(NetStream*, int32_t, TCMessage* message, bool) override {
        StreamValues values;
        NetStream::DecodeValues(message->Payload(), message->Length(), 8, &values);
        std::string line = values.empty() || !values[0] ? std::string("?") : values[0]->text;
        if (values.size() > 3 && values[3] && values[3]->marker == SolValue::kNumber)
            line += " " + std::to_string(int64_t(values[3]->number));
        commands.push_back(line);
        message->Delete();
    }
    std::vector<std::string> commands;
};

// A step inside the back buffer is an in-buffer seek: the server hears "seekRaw" with the target,
// and the stream restarts its decoding there and waits for the step's completion.
TEST(StepCommand, AStepSeeksInTheBufferAndTellsTheServer) {
    InBufferSeekHost host;
    NetStream stream(&host);
    stream.EnsureController();
    stream.hasConnection = stream.connectionSeeksInBuffer = stream.inBufferSeek = true;
    stream.streamKind = 2;
    stream.receiveQueue.SetBufferTime(1000);
    stream.streamDescription.videoCodec = 2;
    stream.streamDescription.audioCodec = 2048;
    stream.receiveQueue.Add(Key(0));
    for (uint32_t t = 40; t <= 600; t += 40) stream.receiveQueue.Add(Inter(t));
    for (int i = 0; i < 16; ++i) {
        TCMessage* m = stream.receiveQueue.PopHead(1);
        stream.receiveQueue.AddToBackBuffer(m);
        m->Delete();
    }
    stream.lastFrameTime = 320;
    EXPECT_EQ(stream.Step(-1), 280);
    EXPECT_EQ(host.commands, (std::vector<std::string>{"seekRaw 280"}));
    EXPECT_TRUE(stream.stepOrSeekPending);
    EXPECT_TRUE(stream.isStep);
    EXPECT_TRUE(stream.timeFrozen);
    EXPECT_EQ(stream.frozenTime, 280u);
    EXPECT_EQ(stream.seekTarget, 280);
    EXPECT_TRUE(stream.awaitingFirstFrame);
}

TEST(StepCommand, RefusedStepsKeepTheFeederAndSayFailed) {
    ControlHost host;
    NetStream stream(&host);
    stream.hasConnection = stream.connectionSeeksInBuffer = stream.inBufferSeek = true;
    stream.receiveQueue.SetBufferTime(1000);
    stream.streamDescription.videoCodec = 2;
    stream.receiveQueue.Add(Key(0));
    stream.receiveQueue.Add(Inter(40));
    for (int i = 0; i < 2; ++i) {
        TCMessage* m = stream.receiveQueue.PopHead(1);
        stream.receiveQueue.AddToBackBuffer(m);
        m->Delete();
    }
    std::vector<std::string> trace;
    SetPlayerTraceObserver([&](const char* line) { trace.emplace_back(line); });
    EXPECT_EQ(stream.Step(-3), -1);
    SetPlayerTraceObserver(nullptr);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "NetStream::Step -3 failed\n");
    EXPECT_FALSE(stream.stepOrSeekPending);
}

}  // namespace
