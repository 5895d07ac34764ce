// Play and play2 on a server stream: what the stream prepares and what goes to the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StreamTestHost.h"
#include "core/sharedobject/SolValue.h"
#include "core/video/StreamCapture.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

StreamValue Str(const std::string& text) { return SolValue::String(text); }
StreamValue Num(double number) { return SolValue::Number(number); }
StreamValue Bool(bool value) { return SolValue::Boolean(value); }
StreamValue Undefined() { return SolValue::Of(SolValue::kUndefined); }

// Values of a command as text, one word each: strings as they are, numbers, booleans, null.
std::string Words(const StreamValues& values) {
    std::string out;
    for (const auto& value : values) {
        if (!out.empty()) out += ' ';
        switch (value->marker) {
        case SolValue::kString: out += value->text; break;
        case SolValue::kNumber: {
            char number[32];
            snprintf(number, sizeof number, "%g", value->number);
            out += number;
            break;
        }
        case SolValue::kBoolean: out += value->boolean ? "true" : "false"; break;
        case SolValue::kNull: out += "null"; break;
        case SolValue::kObject: out += "{}"; break;
        default: out += "?"; break;
        }
    }
    return out;
}

class PlayHost : public StreamTestHost {
public:
    bool ConnectedToNull() override { return false; }
    double RegisterPendingCall(NetStream*, const StreamValue&) override { return ++calls; }
    uint32_t ServerCapabilities() override { return capabilities; }
    void ReportMetric(const char* metric, const std::string& value) override {
        metrics.push_back(std::string(metric) + " " + value);
    }
    void PostMessage(NetStream*, int32_t channel, TCMessage* message, bool) override {
        EXPECT_EQ(channel, NetStream::kCommandChannel);
        StreamValues values;
        NetStream::DecodeValues(message->Payload(), message->Length(), 64, &values);
        sent.push_back(Words(values));
        message->Delete();
    }
    int calls = 0;
    uint32_t capabilities = 0;
    std::vector<std::string> sent;
    std::vector<std::string> metrics;
};

class StreamPlay : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(stream.EnsureController()->AsTeleStream(), nullptr); }
    void Call(StreamValues args) {
        StreamCall call;
        call.values = std::move(args);
        call.values.insert(call.values.begin(), SolValue::Of(SolValue::kNull));
        stream.Call(&call);
    }
    void Play2(std::initializer_list<std::pair<const char*, StreamValue>> options) {
        auto object = SolValue::Object();
        for (const auto& [key, value] : options) object->members.emplace_back(key, value);
        Call({Str("play2"), Undefined(), object});
    }
    PlayHost host;
    NetStream stream{&host};
};

TEST_F(StreamPlay, Play2BecomesPlay) {
    struct Case {
        const char* transition;
        std::vector<std::pair<const char*, StreamValue>> extra;
        const char* sent;
    };
    const std::vector<Case> cases = {
        {"reset", {}, "play 0 null a"},
        {"RESET", {{"start", Num(2)}}, "play 0 null a 2000"},
        {nullptr, {{"start", Num(2)}, {"len", Num(3)}}, "play 0 null a 2000 3000"},
        {nullptr, {{"len", Num(3)}}, "play 0 null a -2 3000"},
        {"append", {}, "play 0 null a -2 -1 false"},
        {"append", {{"start", Num(1.5)}}, "play 0 null a 1500 -1 false"},
        {"stop", {}, "play 0 null false"},
    };
    for (const Case& c : cases) {
        host.sent.clear();
        auto object = SolValue::Object();
        object->members.emplace_back("streamName", Str("a"));
        if (c.transition) object->members.emplace_back("transition", Str(c.transition));
        for (const auto& [key, value] : c.extra) object->members.emplace_back(key, value);
        Call({Str("play2"), Undefined(), object});
        EXPECT_EQ(host.sent, (std::vector<std::string>{c.sent})) << (c.transition ? c.transition : "none");
    }
    EXPECT_EQ(stream.streamKind, 2);
    EXPECT_EQ(stream.resourceName, "a");
    EXPECT_EQ(host.metrics.front(), ".network.rtmp.play a");

    // Other transitions go to the server as play2 with the options.
    host.sent.clear();
    Play2({{"streamName", Str("b")}, {"transition", Str("swap")}});
    EXPECT_EQ(host.sent, (std::vector<std::string>{"play2 0 null {}"}));
}

// A connection that leaves the metric to the player reports a play's name to its telemetry
// only while a telemetry session is active.
TEST(StreamPlayMetric, ANamedPlayReachesAnActiveTelemetryOnly) {
    class Recorder final : public zvm::PlayerTelemetry {
    public:
        uint64_t GetTime() override { return 0; }
        void WriteStringMetric(const char* name, const char* text) override {
            written.push_back(std::string(name) + " " + text);
        }
        void WriteSpan(const char*, uint64_t, bool) override {}
        std::vector<std::string> written;
    };
    class Host final : public StreamTestHost {
    public:
        zvm::PlayerTelemetry* Telemetry() override { return &telemetry; }
        Recorder telemetry;
    };
    for (const bool active : {false, true}) {
        Host host;
        host.telemetry.active = active;
        NetStream stream{&host};
        ASSERT_NE(stream.EnsureController()->AsTeleStream(), nullptr);
        for (const char* name : {"", "clip"}) {
            StreamCall call;
            call.values = {SolValue::Of(SolValue::kNull), Str("play"), Undefined(), Str(name)};
            stream.Call(&call);
        }
        EXPECT_EQ(host.telemetry.written,
                  active ? std::vector<std::string>{".network.rtmp.play clip"} : std::vector<std::string>{});
    }
}

TEST_F(StreamPlay, SwitchOffsets) {
    stream.streamKind = 2;  // playing
    stream.receiveQueue.SetBufferTime(5000);
    stream.receiveQueue.Add(Audio(32500));
    stream.receiveQueue.Add(Audio(42500));
    stream.lastAudioTs = 42500;
    stream.time = 40;
    host.capabilities = 0x80;
    host.sent.clear();
    auto object = SolValue::Object();
    object->members.emplace_back("streamName", Str("b"));
    object->members.emplace_back("transition", Str("switch"));
    object->members.emplace_back("offset", Num(-1));
    Call({Str("play2"), Undefined(), object});
    EXPECT_DOUBLE_EQ(object->members[2].second->number, 45.5);
    EXPECT_EQ(stream.switchTime, 45500u);
    EXPECT_TRUE(stream.receiveQueue.switchPending);
    EXPECT_EQ(host.sent.size(), 1u);

    host.sent.clear();
    host.statuses.clear();
    stream.time = 12;
    Play2({{"streamName", Str("c")}, {"transition", Str("switch")}, {"offset", Num(10)}});
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.statuses, (std::vector<std::string>{
                                 "NetStream.Play.Failed error Switch offset is earlier than current stream time"}));
}

TEST_F(StreamPlay, PlayFalseStopsAndIsStillSent) {
    stream.paused = true;
    Call({Str("PLAY"), Undefined(), Str("a")});
    EXPECT_EQ(stream.streamKind, 0);  // paused: not yet playing
    Call({Str("play"), Undefined(), Bool(false)});
    EXPECT_FALSE(stream.paused);
    EXPECT_FALSE(stream.playRequested);
    EXPECT_EQ(host.sent, (std::vector<std::string>{"PLAY 0 null a", "play 0 null false"}));

    // A new play on a paused buffered stream first sends the pause it still owes the server.
    host.sent.clear();
    stream.paused = true;
    stream.receiveQueue.SetBufferTime(2000);
    stream.controller->AsTeleStream()->rawPausePending = true;
    stream.receiveQueue.isPlayStream = true;
    Call({Str("play"), Undefined(), Str("b"), Num(0), Num(-1), Bool(true)});
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[0].rfind("pause 0 null true", 0), 0u) << host.sent[0];
    EXPECT_EQ(host.sent[1], "play 0 null b 0 -1 true");
}

TEST_F(StreamPlay, OtherCommandsAreSentWithTheirResponder) {
    Call({Str("receiveAudio"), Undefined(), Bool(false)});
    Call({Str("getStreamLength"), SolValue::Object(), Str("a")});
    EXPECT_EQ(host.sent, (std::vector<std::string>{"receiveAudio 0 null false", "getStreamLength 1 null a"}));

    // A group stream cannot subscribe without the peer-to-peer connection.
    NetStream group(&host);
    group.peerId = "G:0101";
    group.EnsureController();
    StreamCall call;
    call.values = {SolValue::Of(SolValue::kNull), Str("play"), Undefined(), Str("g")};
    host.sent.clear();
    group.Call(&call);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.statuses.back(), "NetStream.Play.Failed error");
}

}  // namespace

namespace {

class StreamSeek : public StreamPlay {
protected:
    // A buffered play whose forward buffer holds key frames and audio from 4 s to 9 s.
    void Buffered() {
        stream.streamKind = 2;
        stream.hasConnection = stream.connectionSeeksInBuffer = stream.inBufferSeek = true;
        stream.receiveQueue.SetBufferTime(3000);
        stream.receiveQueue.isPlayStream = true;
        for (uint32_t t = 4000; t <= 9000; t += 1000) {
            stream.receiveQueue.Add(Key(t));
            stream.receiveQueue.Add(Audio(t));
        }
        stream.time = 4;
    }
    void Seek(double ms) { Call({Str("seek"), Undefined(), Num(ms)}); }
};

TEST_F(StreamSeek, InsideTheBufferOnlyTheRawSeekGoesOut) {
    Buffered();
    host.capabilities = 0x40;
    Seek(5000);
    EXPECT_EQ(host.sent, (std::vector<std::string>{"seekRaw 0 null 5000"}));
    EXPECT_EQ(host.statuses.front(), "NetStream.SeekStart.Notify status Start Seeking 5000");
    EXPECT_EQ(stream.seekTarget, 5000);
    EXPECT_NE(stream.receiveQueue.Forward(TCMessage::kKindVideo).head, nullptr);
    stream.StopFeeder();
}

TEST_F(StreamSeek, WithoutInBufferSeekingTheServerSeeks) {
    Buffered();
    host.version = 11;  // no SeekStart notice for older movies
    Seek(5000);
    EXPECT_EQ(host.sent, (std::vector<std::string>{"seek 0 null 5000"}));
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_EQ(stream.receiveQueue.Forward(TCMessage::kKindVideo).head, nullptr);  // cleared
    EXPECT_EQ(stream.receiveQueue.lastReceivedTime, 5000);
    stream.StopFeeder();

    // A publisher's seek goes to the server as it is.
    NetStream publisher(&host);
    publisher.EnsureController();
    publisher.streamKind = 1;
    StreamCall call;
    call.values = {nullptr, Str("seek"), Undefined(), Num(7000)};
    host.sent.clear();
    publisher.Call(&call);
    EXPECT_EQ(host.sent, (std::vector<std::string>{"seek 0 null 7000"}));
    EXPECT_EQ(publisher.streamKind, 1);
}

TEST_F(StreamSeek, OwedPauseIsSentBeforeTheServerSeeks) {
    Buffered();
    stream.paused = true;
    stream.EnsureController()->AsTeleStream()->rawPausePending = true;
    {
        TMutexLocker hold(&stream.receiveQueue.Lock());
        stream.receiveQueue.lastReceivedTime = 8000;
    }
    Seek(2000);  // before the buffer
    EXPECT_EQ(host.sent, (std::vector<std::string>{"pause 0 null true 8000", "seek 0 null 2000"}));
    EXPECT_EQ(stream.receiveQueue.pauseNotifySkip, 1);
    EXPECT_FALSE(stream.controller->AsTeleStream()->rawPausePending);
    stream.StopFeeder();
}

// A paused stream that owes the server its pause keeps 100 ms when script asks for no buffer,
// and sends the pause then; without the owed pause the buffer goes to 0.
TEST_F(StreamSeek, NoBufferWhileAPauseIsOwedKeepsAShortOne) {
    for (bool owed : {true, false}) {
        stream.receiveQueue.SetBufferTime(3000);
        stream.paused = true;
        stream.receiveQueue.keepOnRestart = true;
        TeleStream& tele = *stream.EnsureController()->AsTeleStream();
        tele.resumeReportsStart = true;
        tele.rawPausePending = owed;
        host.sent.clear();
        stream.SetBufferTime(0);
        EXPECT_EQ(stream.receiveQueue.bufferTime, owed ? 100u : 0u) << owed;
        EXPECT_EQ(host.sent, owed ? std::vector<std::string>{"pause 0 null true -1"} : std::vector<std::string>{})
            << owed;
        EXPECT_FALSE(tele.rawPausePending);
    }
}

// A server's stream begin keeps the buffer only for a resume the server reports as a start;
// any other begin empties it and drops the last stream's metadata copies.
TEST_F(StreamSeek, AStreamBeginKeepsTheBufferOnlyForAResumeReportedAsAStart) {
    for (bool resumeReportsStart : {true, false}) {
        stream.receiveQueue.SetBufferTime(3000);
        stream.receiveQueue.Add(Key(1000));
        stream.receiveQueue.keepOnRestart = true;
        stream.storedMetaData = {1, 2, 3};
        stream.controller->AsTeleStream()->resumeReportsStart = resumeReportsStart;
        stream.OnStreamBegin(true);
        EXPECT_EQ(stream.receiveQueue.Forward(1).Empty(), !resumeReportsStart) << resumeReportsStart;
        EXPECT_EQ(stream.storedMetaData.empty(), !resumeReportsStart) << resumeReportsStart;
        stream.StopFeeder();
    }
}

// A play that failed for good drops the stored metadata, whatever the case of its code.
TEST_F(StreamPlay, AFailedPlayDropsTheStoredMetadata) {
    const struct {
        const char* code;
        bool drops;
    } cases[] = {{"NetStream.Play.Start", false},
                 {"netstream.play.failed", true},
                 {"NetStream.Play.StreamNotFound", true},
                 {"NetStream.Play.FileStructureInvalid", true},
                 {"NetStream.Play.NoSupportedTrackFound", true}};
    for (const auto& c : cases) {
        stream.storedMetaData = {1, 2, 3};
        stream.storedXmpData = {4};
        stream.SendStatus(c.code, "error");
        EXPECT_EQ(stream.storedMetaData.empty(), c.drops) << c.code;
        EXPECT_EQ(stream.storedXmpData.empty(), c.drops) << c.code;
    }
}

TEST_F(StreamSeek, CloseInsideAStatusHandlerWaitsForTheNextPlay) {
    Call({Str("play"), Undefined(), Str("a")});
    stream.storedMetaData = {1, 2, 3};
    stream.dispatchingStatus = true;
    stream.CloseFromScript();
    EXPECT_EQ(stream.streamKind, 2);
    EXPECT_TRUE(stream.closePending);
    stream.dispatchingStatus = false;
    TraceCapture trace;
    Call({Str("play"), Undefined(), Str("b")});
    EXPECT_TRUE(trace.Saw("NetStream::close"));
    EXPECT_FALSE(stream.closePending);
    EXPECT_TRUE(stream.storedMetaData.empty());
    EXPECT_EQ(stream.resourceName, "b");
    EXPECT_EQ(stream.streamKind, 2);
}

}  // namespace

namespace {

class StreamPause : public StreamPlay {
protected:
    void SetUp() override {
        StreamPlay::SetUp();
        stream.streamKind = 2;
        stream.receiveQueue.SetBufferTime(2000);
        stream.receiveQueue.isPlayStream = true;
        Fill(0, 20000);
        stream.time = 12.7;
        TMutexLocker hold(&stream.receiveQueue.Lock());
        stream.receiveQueue.lastReceivedTime = 20000;
    }
    void TearDown() override { stream.StopFeeder(); }
    void Fill(uint32_t from, uint32_t to) {
        for (uint32_t t = from; t <= to; t += 1000) stream.receiveQueue.Add(Audio(t));
    }
    void Pause(StreamValue flag) {
        StreamValues args{Str("pause"), Undefined()};
        if (flag) args.push_back(flag);
        args.push_back(Num(stream.time * 1000));
        Call(args);
    }
    TeleStream& Tele() { return *stream.controller->AsTeleStream(); }
};

TEST_F(StreamPause, RawPauseFirstThenTheOwedPauseOnce) {
    Pause(nullptr);  // no flag: toggles
    EXPECT_TRUE(stream.paused);
    EXPECT_EQ(host.sent, (std::vector<std::string>{"pauseRaw 0 null true 12000"}));
    EXPECT_TRUE(Tele().rawPausePending);
    EXPECT_TRUE(stream.receiveQueue.notifyPause);
    EXPECT_EQ(stream.frozenTime, 12700u);

    Tele().CheckDelayedPause();
    EXPECT_EQ(host.sent.size(), 1u);  // 20 s buffered: below the 60 s limit
    Fill(21000, 61000);
    Tele().CheckDelayedPause();
    Tele().CheckDelayedPause();
    EXPECT_EQ(host.sent, (std::vector<std::string>{"pauseRaw 0 null true 12000", "pause 0 null true 61000"}));
    EXPECT_FALSE(Tele().rawPausePending);
}

// The owed pause goes out from the stream's own frame step once the buffer reaches the limit.
TEST_F(StreamPause, TheFrameStepSendsTheOwedPauseOnceTheBufferIsFull) {
    Pause(Bool(true));
    ASSERT_TRUE(Tele().rawPausePending);
    stream.Update();
    EXPECT_EQ(host.sent.size(), 1u);
    Fill(21000, 61000);
    stream.Update();
    stream.Update();
    EXPECT_EQ(host.sent, (std::vector<std::string>{"pauseRaw 0 null true 12000", "pause 0 null true 61000"}));
}

TEST_F(StreamPause, ResumeWhileRunningStillTellsTheServer) {
    Pause(Bool(false));
    EXPECT_EQ(host.sent, (std::vector<std::string>{"pause 0 null false 20000"}));
    EXPECT_TRUE(stream.receiveQueue.notifyUnpause);
    EXPECT_FALSE(stream.receiveQueue.notifyPlayStart);
    EXPECT_TRUE(stream.receiveQueue.keepOnRestart);

    // A raw pause undone before the limit: "pauseRaw" false, and the start is announced again.
    host.sent.clear();
    stream.receiveQueue.notifyUnpause = false;
    Pause(Bool(true));
    Pause(Bool(false));
    EXPECT_EQ(host.sent, (std::vector<std::string>{"pauseRaw 0 null true 12000", "pauseRaw 0 null false 12000"}));
    EXPECT_TRUE(stream.receiveQueue.notifyUnpause);
    EXPECT_TRUE(stream.receiveQueue.notifyPlayStart);
}

TEST_F(StreamPause, PublisherPauseGoesOutUnchangedAndTransmitIsNotRepeated) {
    stream.streamKind = 1;
    Pause(Bool(true));
    EXPECT_TRUE(stream.paused);
    EXPECT_EQ(host.sent, (std::vector<std::string>{"pause 0 null true 12700"}));

    host.sent.clear();
    Tele().SetTransmit(false);
    Tele().SetTransmit(false);
    Tele().SetTransmit(true);
    EXPECT_EQ(host.sent,
              (std::vector<std::string>{"stopTransmit 0 null true 20000", "startTransmit 0 null true 20000"}));
}

}  // namespace

namespace {

TEST_F(StreamPlay, PublishGoesToTheServerAfterClosingAPlay) {
    Call({Str("play"), Undefined(), Str("a")});
    host.sent.clear();
    host.now = 5000;
    Call({Str("publish"), Undefined(), Str("cam"), Str("live")});
    EXPECT_EQ(host.sent, (std::vector<std::string>{"closeStream 0 null", "publish 0 null cam live"}));
    EXPECT_EQ(stream.streamKind, 1);
    Call({Str("publish"), Undefined(), Bool(false)});
    EXPECT_EQ(stream.streamKind, 0);

    // A stream that plays from one peer cannot publish; a group stream cannot without the
    // peer-to-peer connection.
    NetStream peer(&host);
    peer.isDirectPeer = true;
    peer.EnsureController();
    StreamCall call;
    call.values = {nullptr, Str("publish"), Undefined(), Str("x")};
    peer.Call(&call);
    peer.isDirectPeer = false;
    peer.peerId = "G:01";
    peer.Call(&call);
    EXPECT_EQ(host.statuses,
              (std::vector<std::string>{"NetStream.Publish.Failed error", "NetStream.Publish.BadName error"}));
}

}  // namespace

namespace {

class RebindHost : public PlayHost {
public:
    bool HasScriptVmObject(NetStream*) override { return true; }
    void PostConnectionCommand(TCMessage* message) override {
        StreamValues values;
        NetStream::DecodeValues(message->Payload(), message->Length(), 64, &values);
        control.push_back(Words(values));
        message->Delete();
    }
    std::vector<std::string> control;
};

// A capture device that counts the streams linked to it.
class LinkCounter final : public StreamCaptureSource {
public:
    void CaptureDue(NetStream*) override {}
    void Link(NetStream*) override { ++links; }
    void Unlink(NetStream*) override { --links; }
    int links = 0;
};

TEST(StreamRebind, PausedStreamsPauseAgainAndADetachedStreamKeepsNothing) {
    RebindHost host;
    NetStream stream(&host);
    stream.hasConnection = true;
    stream.EnsureController();
    stream.streamId = 4;
    stream.paused = true;
    stream.Rebind();
    EXPECT_EQ(stream.streamId, 0u);
    EXPECT_EQ(host.sent, (std::vector<std::string>{"pause 0 null true -1"}));  // nothing received yet
    stream.receiveQueue.SetBufferTime(2000);
    stream.controller->AsTeleStream()->rawPausePending = true;
    stream.Rebind();  // the real pause is still owed: nothing again
    EXPECT_EQ(host.sent.size(), 1u);

    // After a decoder change the stream seeks to where it is.
    host.sent.clear();
    stream.paused = false;
    stream.streamKind = 1;  // a publisher's seek goes out unchanged
    stream.time = 3.25;
    stream.ReSeek();
    EXPECT_EQ(host.sent, (std::vector<std::string>{"seek 0 null 3250"}));
    stream.timeFrozen = true;
    stream.frozenTime = NetStreamQueue::kNone;
    stream.ReSeek();
    EXPECT_EQ(host.sent.size(), 1u);

    host.sent.clear();
    stream.streamId = 4;
    stream.resourceName = "a";
    LinkCounter camera, microphone;
    stream.AttachCamera(&camera, false, 0, true);
    stream.microphoneLink = &microphone;  // attaching one would send its empty audio message
    microphone.Link(&stream);
    stream.storedXmpData = {1};
    stream.DetachConnection();
    EXPECT_EQ(host.sent, (std::vector<std::string>{"closeStream 0 null"}));
    EXPECT_EQ(host.control, (std::vector<std::string>{"deleteStream 0 null 4"}));
    EXPECT_FALSE(stream.hasConnection);
    EXPECT_TRUE(stream.resourceName.empty());
    EXPECT_TRUE(stream.storedXmpData.empty());
    EXPECT_EQ(stream.cameraLink, nullptr);
    EXPECT_EQ(stream.microphoneLink, nullptr);
    EXPECT_EQ(camera.links, 0);
    EXPECT_EQ(microphone.links, 0);
    stream.DetachConnection();  // once only
    EXPECT_EQ(host.control.size(), 1u);
}

}  // namespace
