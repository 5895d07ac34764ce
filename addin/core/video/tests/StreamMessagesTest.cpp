// Data messages and received commands: what reaches the client, what the stream keeps, what it
// answers, and what it swallows.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "StreamTestHost.h"
#include "core/sharedobject/SolValue.h"

namespace {

StreamValue Str(const std::string& text) { return SolValue::String(text); }
StreamValue Num(double number) { return SolValue::Number(number); }
StreamValue Bool(bool value) { return SolValue::Boolean(value); }
StreamValue Null() { return SolValue::Of(SolValue::kNull); }
StreamValue Obj(std::initializer_list<std::pair<const char*, StreamValue>> members) {
    auto object = SolValue::Object();
    for (const auto& [key, value] : members) object->members.emplace_back(key, value);
    return object;
}

std::vector<uint8_t> Encode(const StreamValues& values) {
    std::vector<uint8_t> bytes;
    for (const auto& value : values) {
        SolAmf0Writer writer(&bytes);
        writer.PutValue(value);
    }
    return bytes;
}

TCMessage* Message(uint8_t type, uint32_t time, const StreamValues& values) {
    const std::vector<uint8_t> bytes = Encode(values);
    return TCMessage::Create(type, time, 1, bytes.data(), uint32_t(bytes.size()));
}

std::string Text(const SolValue* object, const char* key) {
    if (!object) return "";
    for (const auto& [name, value] : object->members) {
        if (name == key && value) return value->text;
    }
    return "";
}

class MessagesHost : public StreamTestHost {
public:
    bool InvokeClientHandler(NetStream*, const std::string& name, const StreamValues& args,
                             StreamValue* result) override {
        invoked.push_back(name);
        lastArgs = args;
        const bool known = clientMethods.count(name) != 0;
        if (known) *result = Str("ok:" + name);
        return known;
    }
    void DispatchMediaTypeData(NetStream*, const std::string& handler, const StreamValues& args,
                               double seconds) override {
        mediaTypeData.push_back(handler);
        mediaArgs = args;
        mediaSeconds = seconds;
    }
    bool HasScriptVmObject(NetStream*) override { return scriptVm; }
    int32_t ObjectEncoding(NetStream*) override { return encoding; }
    void SetSoundSampleAccess(NetStream*, int32_t mode) override { sampleAccessMode = mode; }
    ReplyOutcome DeliverCallReply(NetStream*, double id, bool isResult, const StreamValue& argument) override {
        replies.push_back((isResult ? "result " : "error ") + std::to_string(int(id)));
        replyArgument = argument;
        return id == pendingId ? (responderHandles ? ReplyOutcome::kHandled : ReplyOutcome::kNotHandled)
                               : ReplyOutcome::kNoPendingCall;
    }
    void PostMessage(NetStream*, int32_t channel, TCMessage* message, bool useSendQueue) override {
        Posted post{channel, message->Type(), useSendQueue, {}};
        const uint8_t* payload = message->Payload();
        uint32_t length = message->Length();
        if (message->Type() == TCMessage::kTypeCommandAmf3 && length > 0) {
            EXPECT_EQ(payload[0], 0);
            ++payload;
            --length;
        }
        NetStream::DecodeValues(payload, length, 64, &post.values);
        posted.push_back(std::move(post));
        message->Delete();
    }

    struct Posted {
        int32_t channel;
        uint8_t type;
        bool useSendQueue;
        StreamValues values;
    };
    std::set<std::string> clientMethods;
    std::vector<std::string> invoked;
    StreamValues lastArgs;
    std::vector<std::string> mediaTypeData;
    StreamValues mediaArgs;
    double mediaSeconds = -1;
    bool scriptVm = true;
    int32_t encoding = 0;
    int32_t sampleAccessMode = 0;
    std::vector<std::string> replies;
    StreamValue replyArgument;
    double pendingId = 7;
    bool responderHandles = true;
    std::vector<Posted> posted;
};

class StreamMessages : public ::testing::Test {
protected:
    void Data(uint32_t time, const StreamValues& values) {
        EXPECT_TRUE(stream.ProcessDataMessage(Message(TCMessage::kTypeData, time, values)));
    }
    void Command(const StreamValues& values, uint8_t type = TCMessage::kTypeCommand) {
        TCMessage* message = Message(type, 0, values);
        stream.DispatchCommand(message);
        message->Delete();
    }
    MessagesHost host;
    NetStream stream{&host};
};

TEST_F(StreamMessages, DataMessagesReachTheClientUnlessReserved) {
    struct Case {
        const char* name;
        bool invoked;
    };
    const Case cases[] = {{"onCuePoint", true},         {"close", false},     {"PLAY", false}, {"onStatus", false},
                          {"appendbytesaction", false}, {"onTextData", true}, {"send", false}};
    for (const Case& c : cases) {
        host.invoked.clear();
        host.mediaTypeData.clear();
        Data(2500, {Str(c.name), Num(1), Str("two")});
        EXPECT_EQ(host.invoked.size(), c.invoked ? 1u : 0u) << c.name;
        EXPECT_EQ(host.mediaTypeData.size(), c.invoked ? 1u : 0u) << c.name;
    }
    ASSERT_EQ(host.mediaArgs.size(), 2u);
    EXPECT_EQ(host.mediaArgs[1]->text, "two");
    EXPECT_DOUBLE_EQ(host.mediaSeconds, 2.5);
    EXPECT_DOUBLE_EQ(stream.time, 2.5);  // the stream time follows the data message

    // Old movies and streams without a script-VM object get no mediaTypeData event.
    host.mediaTypeData.clear();
    host.version = 11;
    Data(2600, {Str("onCuePoint")});
    host.version = 15;
    host.scriptVm = false;
    Data(2700, {Str("onCuePoint")});
    EXPECT_TRUE(host.mediaTypeData.empty());

    // No string name: dropped without a word.
    host.invoked.clear();
    Data(2800, {Num(3), Str("onCuePoint")});
    EXPECT_TRUE(host.invoked.empty());
}

TEST_F(StreamMessages, SampleAccessIsTakenAndNotPassedOn) {
    stream.receiveQueue.bufferTime = 1000;
    Data(0, {Str("|RtmpSampleAccess"), Bool(true)});
    EXPECT_TRUE(stream.audioSampleAccess);
    EXPECT_FALSE(stream.videoSampleAccess);
    EXPECT_EQ(host.sampleAccessMode, 1);
    Data(0, {Str("|RtmpSampleAccess"), Str("yes"), Bool(true)});
    EXPECT_FALSE(stream.audioSampleAccess);
    EXPECT_TRUE(stream.videoSampleAccess);
    EXPECT_EQ(host.sampleAccessMode, 4);
    EXPECT_TRUE(host.invoked.empty());
    EXPECT_TRUE(host.mediaTypeData.empty());
}

TEST_F(StreamMessages, MetaDataSetsTheSizeOnceAndIsKept) {
    Data(0, {Str("onMetaData"), Obj({{"width", Num(320)}, {"height", Str("240")}, {"videoframerate", Num(29.97)}})});
    Data(0, {Str("onMetaData"), Obj({{"width", Num(640)}, {"height", Num(480)}, {"framerate", Num(25)}})});
    EXPECT_EQ(stream.streamDescription.width, 320);
    EXPECT_EQ(stream.streamDescription.height, 240);
    EXPECT_DOUBLE_EQ(stream.metaFrameRate, 25);
    EXPECT_EQ(host.invoked, (std::vector<std::string>{"onMetaData", "onMetaData"}));
    const StreamValue kept = stream.GetMetaData();
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->members.size(), 3u);
    EXPECT_DOUBLE_EQ(kept->members[0].second->number, 640);  // the last copy
    EXPECT_FALSE(stream.GetXmpData());

    // A size past 2^31 resets both.
    NetStream fresh(&host);
    fresh.ProcessDataMessage(
        Message(TCMessage::kTypeData, 0, {Str("onMetaData"), Obj({{"width", Num(3e9)}, {"height", Num(100)}})}));
    EXPECT_EQ(fresh.streamDescription.width, 0);
    EXPECT_EQ(fresh.streamDescription.height, 0);
}

TEST_F(StreamMessages, AtMostSixtyFourValuesAreDecoded) {
    StreamValues values{Str("onMany")};
    for (int i = 1; i < 65; ++i) values.push_back(Num(i));
    Data(0, values);
    ASSERT_EQ(host.lastArgs.size(), 63u);
    EXPECT_DOUBLE_EQ(host.lastArgs.back()->number, 63);

    // A value cut off ends the decoding; what came before is delivered.
    std::vector<uint8_t> bytes = Encode({Str("onCut"), Num(1), Str("truncated")});
    bytes.resize(bytes.size() - 3);
    stream.ProcessDataMessage(TCMessage::Create(TCMessage::kTypeData, 0, 1, bytes.data(), uint32_t(bytes.size())));
    EXPECT_EQ(host.invoked.back(), "onCut");
    EXPECT_EQ(host.lastArgs.size(), 1u);
}

TEST_F(StreamMessages, PlayCompleteWaitsForTheEndAndOnlyTheLastIsKept) {
    const StreamValues first{Str("onPlayStatus"), Obj({{"code", Str("NetStream.Play.Complete")}, {"n", Num(1)}})};
    const StreamValues second{Str("onPlayStatus"), Obj({{"code", Str("NetStream.Play.Complete")}, {"n", Num(2)}})};
    EXPECT_FALSE(stream.ProcessDataMessage(Message(TCMessage::kTypeData, 100, first)));
    EXPECT_FALSE(stream.ProcessDataMessage(Message(TCMessage::kTypeData, 200, second)));
    EXPECT_TRUE(host.invoked.empty());
    ASSERT_NE(stream.pendingDataMessage, nullptr);
    EXPECT_EQ(stream.pendingDataMessage->Timestamp(), 200u);
    stream.endReported = true;
    EXPECT_TRUE(stream.ProcessDataMessage(std::exchange(stream.pendingDataMessage, nullptr)));
    ASSERT_EQ(host.invoked, (std::vector<std::string>{"onPlayStatus"}));
    ASSERT_EQ(host.lastArgs.size(), 1u);
    EXPECT_DOUBLE_EQ(host.lastArgs[0]->members[1].second->number, 2);

    // A local end without a held message.
    host.invoked.clear();
    host.mediaTypeData.clear();
    stream.DispatchPlayComplete();
    EXPECT_EQ(host.invoked, (std::vector<std::string>{"onPlayStatus"}));
    ASSERT_EQ(host.mediaTypeData.size(), 1u);
    EXPECT_EQ(Text(host.mediaArgs[0].get(), "code"), "NetStream.Play.Complete");
}

TEST_F(StreamMessages, QueuedDataIsDueAtTheStreamClock) {
    stream.receiveQueue.bufferTime = 3000;
    stream.paused = true;
    stream.time = 1.0;
    stream.receiveQueue.Add(Message(TCMessage::kTypeData, 900, {Str("onA")}));
    stream.receiveQueue.Add(Message(TCMessage::kTypeData, 1500, {Str("onB")}));
    EXPECT_EQ(stream.GetTime(), 1000);
    EXPECT_TRUE(stream.ProcessDataMessage());
    EXPECT_FALSE(stream.ProcessDataMessage());  // 1500 is not due yet
    EXPECT_EQ(host.invoked, (std::vector<std::string>{"onA"}));
    stream.playbackEnded = true;  // at the end everything left is due
    EXPECT_TRUE(stream.ProcessDataMessage());
    EXPECT_FALSE(stream.ProcessDataMessage());
    EXPECT_EQ(host.invoked, (std::vector<std::string>{"onA", "onB"}));

    // AMF3 data must start with a zero byte; filtered messages are dropped.
    const std::vector<uint8_t> amf3 = [] {
        std::vector<uint8_t> bytes{0};
        const std::vector<uint8_t> rest = Encode({Str("onAmf3")});
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    }();
    EXPECT_TRUE(stream.ProcessDataMessage(TCMessage::Create(15, 0, 1, amf3.data(), uint32_t(amf3.size()))));
    EXPECT_FALSE(stream.ProcessDataMessage(TCMessage::Create(15, 0, 1, amf3.data() + 1, uint32_t(amf3.size() - 1))));
    EXPECT_EQ(host.invoked.back(), "onAmf3");
}

TEST_F(StreamMessages, ServerPauseAndUnpauseNoticesInBufferedPlay) {
    stream.receiveQueue.bufferTime = 3000;
    stream.receiveQueue.isPlayStream = true;
    stream.receiveQueue.pauseNotifySkip = 1;
    auto status = [&](const char* code) {
        Command({Str("onStatus"), Num(0), Null(), Obj({{"level", Str("status")}, {"code", Str(code)}})});
    };
    status("NetStream.Pause.Notify");
    EXPECT_TRUE(host.statuses.empty());  // the answer to our own real pause
    status("NetStream.Pause.Notify");
    status("NetStream.Unpause.Notify");
    EXPECT_EQ(host.statuses, (std::vector<std::string>{"NetStream.Pause.Notify status"}));

    host.statuses.clear();
    stream.receiveQueue.switchPending = true;
    stream.switchTime = 5000;
    Command({Str("onStatus"), Num(0), Null(),
             Obj({{"level", Str("status")}, {"code", Str("NetStream.Play.Transition")}, {"details", Str("b")}})});
    EXPECT_FALSE(stream.receiveQueue.switchPending);
    EXPECT_EQ(stream.switchTime, 0xFFFFFFFFu);
    EXPECT_EQ(stream.resourceName, "b");
    status("NetStream.Play.Stop");
    EXPECT_FALSE(stream.serverPlayStopped);  // never started
    EXPECT_TRUE(stream.receiveQueue.notifyPlayStop);
    status("NetStream.Play.Start");
    EXPECT_TRUE(stream.serverPlayStarted);
    EXPECT_FALSE(stream.receiveQueue.notifyPlayStop);
    status("NetStream.Play.Stop");
    EXPECT_TRUE(stream.serverPlayStopped);
    EXPECT_EQ(host.statuses,
              (std::vector<std::string>{"NetStream.Play.Transition status [b]", "NetStream.Play.Stop status",
                                        "NetStream.Play.Start status", "NetStream.Play.Stop status"}));

    // Unbuffered, the server's unpause notice reaches script.
    host.statuses.clear();
    stream.receiveQueue.bufferTime = 0;
    status("NetStream.Unpause.Notify");
    EXPECT_EQ(host.statuses.size(), 1u);
}

TEST_F(StreamMessages, RepliesReachTheirPendingCall) {
    Command({Str("_result"), Num(7), Null(), Str("answer")});
    ASSERT_TRUE(host.replyArgument);
    EXPECT_EQ(host.replyArgument->text, "answer");
    // An error no responder takes becomes a status event; one for no pending call is dropped.
    host.responderHandles = false;
    const StreamValue failure = Obj({{"level", Str("error")}, {"code", Str("NetStream.Failed")}});
    Command({Str("_error"), Num(7), Null(), failure});
    Command({Str("_error"), Num(8), Null(), failure});
    EXPECT_EQ(host.replies, (std::vector<std::string>{"result 7", "error 7", "error 8"}));
    EXPECT_EQ(host.statuses, (std::vector<std::string>{"NetStream.Failed error"}));
}

TEST_F(StreamMessages, PeerCallsAreAnswered) {
    host.clientMethods = {"known"};
    Command({Str("foo"), Num(0), Null(), Num(1)});
    EXPECT_EQ(host.invoked, (std::vector<std::string>{"foo"}));
    EXPECT_TRUE(host.posted.empty());  // id 0: no answer

    Command({Str("foo"), Num(5), Null()});
    ASSERT_EQ(host.posted.size(), 1u);
    const auto& error = host.posted[0];
    EXPECT_EQ(error.channel, NetStream::kCommandChannel);
    EXPECT_EQ(error.type, TCMessage::kTypeCommand);
    ASSERT_EQ(error.values.size(), 4u);
    EXPECT_EQ(error.values[0]->text, "_error");
    EXPECT_DOUBLE_EQ(error.values[1]->number, 5);
    EXPECT_EQ(Text(error.values[3].get(), "code"), "NetConnection.Call.Failed");
    EXPECT_EQ(Text(error.values[3].get(), "level"), "error");

    host.encoding = 3;
    Command({Str("known"), Num(6), Null(), Str("x")});
    ASSERT_EQ(host.posted.size(), 2u);
    EXPECT_EQ(host.posted[1].type, TCMessage::kTypeCommandAmf3);
    ASSERT_EQ(host.posted[1].values.size(), 4u);
    EXPECT_EQ(host.posted[1].values[0]->text, "_result");
    EXPECT_EQ(host.posted[1].values[3]->text, "ok:known");
    EXPECT_EQ(host.lastArgs.size(), 1u);
}

TEST_F(StreamMessages, PeerPauseTogglesAndNamesThePlayedStream) {
    stream.peerPlayName = "/live";
    Command({Str("pause"), Num(0), Null()});  // no argument: toggles
    EXPECT_TRUE(stream.peerPaused);
    Command({Str("pauseRaw"), Num(0), Null(), Bool(false)});
    EXPECT_FALSE(stream.peerPaused);
    Command({Str("pause"), Num(0), Null(), Num(1)});  // anything else keeps it
    EXPECT_FALSE(stream.peerPaused);
    std::vector<std::string> sent;
    for (const auto& post : host.posted) {
        ASSERT_EQ(post.values.size(), 4u);
        EXPECT_EQ(post.values[0]->text, "onStatus");
        sent.push_back(Text(post.values[3].get(), "code") + " " + Text(post.values[3].get(), "description"));
    }
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "NetStream.Pause.Notify Pausing live", "NetStream.Unpause.Notify Unpausing live",
                        "NetStream.Play.Start Started playing live", "NetStream.Unpause.Notify Unpausing live",
                        "NetStream.Play.Start Started playing live"}));

    // receiveAudio turning off sends one empty audio message on the audio channel through the send
    // queue.
    host.posted.clear();
    Command({Str("receiveAudio"), Num(0), Null(), Bool(false)});
    Command({Str("receiveAudio"), Num(0), Null(), Bool(false)});
    Command({Str("receiveVideo"), Num(0), Null(), Bool(false)});
    EXPECT_FALSE(stream.receiveAudio);
    EXPECT_FALSE(stream.receiveVideo);
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.posted[0].type, TCMessage::kTypeAudio);
    EXPECT_TRUE(host.posted[0].useSendQueue);
    EXPECT_EQ(host.posted[0].channel, 0);
}

TEST_F(StreamMessages, MalformedCommandsAreIgnored) {
    TraceCapture trace;
    Command({Str("onStatus"), Num(0)});                                                // too few values
    Command({Num(1), Num(0), Null()});                                                 // no name
    Command({Str("onStatus"), Num(0), Null(), Str("x")});                              // no object
    Command({Str("onStatus"), Num(0), Null(), Obj({})}, TCMessage::kTypeCommandAmf3);  // AMF3 refused
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_TRUE(trace.Saw("Assert failed"));
}

}  // namespace
