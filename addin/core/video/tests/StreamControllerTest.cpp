// The stream's controller follows its connection's kind, the publish clock, and the resets and
// buffer-time hand-over every stream operation relies on.

#include <gtest/gtest.h>

#include "StreamTestHost.h"
#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "core/video/StreamController.h"

namespace {

class ConnectionHost : public StreamTestHost {
public:
    bool ConnectedToNull() override { return toNull; }
    bool toNull = true;
};

TEST(StreamController, FollowsTheConnectionKind) {
    ConnectionHost host;
    NetStream stream(&host);
    StreamController* first = stream.EnsureController();
    ASSERT_NE(first->AsLocalStream(), nullptr);
    EXPECT_EQ(first->AsTeleStream(), nullptr);
    EXPECT_EQ(stream.EnsureController(), first);
    host.toNull = false;
    StreamController* second = stream.EnsureController();
    ASSERT_NE(second->AsTeleStream(), nullptr);
    EXPECT_EQ(second->AsLocalStream(), nullptr);
    // A reset keeps the controller and clears its flags; a detaching reset deletes it.
    TeleStream* tele = second->AsTeleStream();
    tele->rawPausePending = tele->transmitStopped = true;
    stream.ResetStreamState(false, false);
    ASSERT_EQ(stream.controller.get(), second);
    EXPECT_TRUE(tele->rawPausePending);  // only a full reset forgets the owed pause
    EXPECT_FALSE(tele->transmitStopped);
    tele->Reset(true);
    EXPECT_FALSE(tele->rawPausePending);
    stream.ResetStreamState(false, true);
    EXPECT_EQ(stream.controller, nullptr);
}

// File seeks are counted between two passes of the stream's frame step: the eleventh of one
// pass fails, and the next pass lets seeks through again.
TEST(StreamController, TheFrameStepCountsFileSeeksAfresh) {
    ConnectionHost host;
    NetStream stream(&host);
    ASSERT_NE(stream.EnsureController()->AsLocalStream(), nullptr);
    stream.playback.reset(new FileStream(&stream, host.version, nullptr));
    stream.fileStream = stream.playback.get();
    stream.streamKind = 2;
    auto seek = [&](double ms) {
        StreamCall call;
        call.values = {SolValue::Of(SolValue::kNull), SolValue::String("seek"), SolValue::Of(SolValue::kUndefined),
                       SolValue::Number(ms)};
        stream.Call(&call);
        return host.statuses.empty() ? std::string() : host.statuses.back();
    };
    for (int i = 0; i < LocalStream::kMaxPendingSeeks; ++i) {
        EXPECT_EQ(seek(100.0 * i), "NetStream.SeekStart.Notify status Start Seeking " + std::to_string(100 * i)) << i;
    }
    EXPECT_EQ(seek(2000), "NetStream.Seek.Failed status");
    // The restart the seeks asked for has run: the next pass reaches the controller's step.
    stream.startRequested = false;
    stream.Update();
    EXPECT_EQ(seek(3000), "NetStream.SeekStart.Notify status Start Seeking 3000");
    stream.fileStream = nullptr;
    stream.playback.reset();
}

TEST(StreamController, AConnectionToNullGivesNoUri) {
    const std::pair<const char*, const char*> cases[] = {
        {"null", ""}, {"NULL", ""}, {"Null", ""}, {"rtmp://host/app", "rtmp://host/app"}, {"nullx", "nullx"}};
    for (const auto& [uri, kept] : cases) {
        StreamTestHost host;
        NetStream stream(&host);
        stream.SetConnectionUri(uri);
        EXPECT_EQ(stream.connectionUri, kept) << uri;
    }
}

TEST(StreamClock, StartsAtTheFirstReadAndContinuesAcrossRestarts) {
    StreamClock clock;
    EXPECT_EQ(clock.Now(5000), 5000);
    EXPECT_EQ(clock.Now(5250), 5250);
    clock.Restart(-1, 5300);  // continue from the current value
    EXPECT_EQ(clock.Now(9000), 5300);
    EXPECT_EQ(clock.Now(9100), 5400);
    clock.Restart(100, 9100);  // continue from a fixed base
    EXPECT_EQ(clock.Now(9150), 150);
}

TEST(StreamReset, BufferTimeSwitchesTheDirectQueueOfAPlayingStream) {
    StreamTestHost host;
    NetStream stream(&host);
    stream.streamKind = 2;
    stream.ApplyBufferTime(0, false);
    EXPECT_TRUE(stream.directQueue.active);
    stream.ApplyBufferTime(500, false);
    EXPECT_FALSE(stream.directQueue.active);
    EXPECT_EQ(stream.receiveQueue.bufferTime, 500u);
    EXPECT_EQ(stream.sendQueue.limit, 500u);
}

// A publisher that is given a buffer time drops the media its connection still holds; a player
// or a zero buffer time leaves them.
TEST(StreamReset, APublisherGivenABufferTimeDropsTheHeldMedia) {
    class DroppingHost : public StreamTestHost {
    public:
        void DropPendingMessages(NetStream*, int32_t channel) override { dropped.push_back(channel); }
        std::vector<int32_t> dropped;
    };
    struct Case {
        int32_t kind;
        uint32_t ms;
        std::vector<int32_t> dropped;
    };
    const Case cases[] = {{1, 500, {0, 1}}, {1, 0, {}}, {2, 500, {}}, {0, 500, {}}};
    for (const Case& c : cases) {
        DroppingHost host;
        NetStream stream(&host);
        stream.streamKind = c.kind;
        stream.ApplyBufferTime(c.ms, false);
        EXPECT_EQ(host.dropped, c.dropped) << c.kind << " " << c.ms;
    }
}

TEST(StreamReset, PlaybackStateForgetsTheDecodePosition) {
    StreamTestHost host;
    NetStream stream(&host);
    stream.lastFrameTime = 400;
    stream.audioClockTime = 380;
    stream.frozenTime = 400;
    stream.awaitingFirstFrame = false;
    stream.audioEmpty = true;
    stream.listener.decoderDrained = true;
    stream.ResetPlaybackState(false);
    EXPECT_EQ(stream.lastFrameTime, -1);
    EXPECT_EQ(stream.audioClockTime, 0);
    EXPECT_EQ(stream.frozenTime, NetStreamQueue::kNone);
    EXPECT_TRUE(stream.awaitingFirstFrame);
    EXPECT_FALSE(stream.audioEmpty);
    EXPECT_FALSE(stream.listener.decoderDrained);
    EXPECT_EQ(stream.listener.state, 2);
}

}  // namespace

namespace {

TEST(StreamStatus, UnhandledErrorsGoOnToTheConnection) {
    struct Case {
        const char* name;
        const char* level;
        bool hasHandler;
        bool handlerResult;
        bool wantResult;
        bool toConnection;
        bool result;
    };
    const Case cases[] = {
        {"error without a handler", "error", false, false, false, true, true},
        {"error the handler took", "error", true, true, true, false, true},
        {"error, the handler said no", "ERROR", true, false, true, false, false},
        {"status without a handler", "status", false, false, false, false, false},
        {"result not asked for", "status", true, true, false, false, false},
    };
    for (const Case& c : cases) {
        StreamTestHost host;
        NetStream stream(&host);
        host.hasHandler = c.hasHandler;
        host.handlerResult = c.handlerResult;
        EXPECT_EQ(stream.SendStatus("NetStream.Play.Failed", c.level, "why", "name", c.wantResult), c.result) << c.name;
        EXPECT_EQ(host.connectionStatuses.size(), c.toConnection ? 1u : 0u) << c.name;
        ASSERT_EQ(host.statuses.size(), 1u);
        EXPECT_EQ(host.statuses[0], std::string("NetStream.Play.Failed ") + c.level + " why [name]") << c.name;
        EXPECT_FALSE(stream.dispatchingStatus);
    }
}

}  // namespace

namespace {

TEST(StreamServices, ClearReceiveFromOnlyCutsABufferedServerStream) {
    StreamTestHost host;
    NetStream stream(&host);
    stream.switchTime = 5000;
    stream.receiveQueue.Add(Key(0));  // refused: no buffer time yet
    stream.receiveQueue.SetBufferTime(1000);
    stream.receiveQueue.Add(Key(0));
    stream.receiveQueue.Add(Inter(40));
    stream.receiveQueue.Add(Inter(80));
    stream.ClearReceiveFrom(50, false);
    EXPECT_EQ(stream.receiveQueue.Forward(1).Count(), 2u);
    EXPECT_EQ(stream.switchTime, NetStreamQueue::kNone);
    char text[32];
    EXPECT_FALSE(stream.GetDecoderInfo(text, sizeof(text)));
    stream.decoderKind = 3;
    EXPECT_TRUE(stream.IsHardwareDecoding());
}

// A prepared error that no handler takes reaches the connection with its texts.
TEST(StreamStatus, AnUnhandledPreparedErrorReachesTheConnectionWithItsTexts) {
    class TextsHost : public StreamTestHost {
    public:
        bool DispatchConnectionStatus(NetStream*, const char* code, const char* level, const char* description,
                                      const char* details) override {
            texts = std::string(code) + "|" + level + "|" + (description ? description : "-") + "|" +
                    (details ? details : "-");
            return true;
        }
        std::string texts;
    };
    TextsHost host;
    host.hasHandler = false;
    NetStream stream(&host);
    SolValue info;
    info.marker = SolValue::kObject;
    info.members.emplace_back("code", SolValue::String("NetStream.Play.StreamNotFound"));
    info.members.emplace_back("level", SolValue::String("error"));
    info.members.emplace_back("details", SolValue::String("clip.zlv"));
    EXPECT_TRUE(stream.SendStatusInfo(info));
    EXPECT_EQ(host.texts, "NetStream.Play.StreamNotFound|error|-|clip.zlv");
}

}  // namespace
