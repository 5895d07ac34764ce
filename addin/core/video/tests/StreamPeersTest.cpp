// A direct-connections publisher and its peer streams on a connection the test plays: a peer's
// play and closeStream move its stream between the waiting list and the publisher, published
// messages reach the subscribers by their choices, and publishing under a name connects them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StreamTestHost.h"
#include "core/video/NetStream.h"
#include "core/video/StreamController.h"

namespace {

using Lines = std::vector<std::string>;

std::string Text(const StreamValue& value) {
    if (!value) return "none";
    if (value->marker == SolValue::kString) return value->text;
    if (value->marker == SolValue::kBoolean) return value->boolean ? "true" : "false";
    for (const auto& [key, member] : value->members) {
        if (key == "code") return member->text;
    }
    return "?";
}

// The connection: its streams, its waiting peer streams, and what went out on each stream.
class PeerHost : public StreamTestHost {
public:
    bool ConnectedToNull() override { return false; }
    std::vector<NetStream*> ConnectionStreams() override { return streams; }
    PtrArray<NetStream>* UnconnectedPeerStreams() override { return &waiting; }
    bool AskPeerConnect(NetStream*, NetStream* subscriber) override { return subscriber != refused; }
    int32_t PeerVideoFlowReady(NetStream* stream) override { return stream == busy ? kPeerFlowBusy : kPeerFlowReady; }
    void PostMessage(NetStream* stream, int32_t channel, TCMessage* message, bool) override {
        std::string line = Name(stream) + " " + std::to_string(channel) + " ";
        if (message->Type() == TCMessage::kTypeCommand || message->Type() == TCMessage::kTypeData) {
            StreamValues values;
            NetStream::DecodeValues(message->Payload(), message->Length(), 64, &values);
            line += Text(values[0]);
            if (values.size() > 3) line += " " + Text(values[3]);
            if (values.size() > 2 && Text(values[0]) == "|RtmpSampleAccess") line += " " + Text(values[2]);
        } else {
            line += "type " + std::to_string(message->Type()) + " at " + std::to_string(message->Timestamp());
            if (message->Length()) line += " byte " + std::to_string(message->PayloadByte(0));
        }
        sent.push_back(line);
        message->Delete();
    }
    bool DeliverStatus(NetStream* stream, const char* code, const char*, const char*, const char*, bool,
                       bool* found) override {
        statuses.push_back(Name(stream) + " " + code);
        if (found) *found = true;
        return true;
    }
    std::string Name(NetStream* stream) const {
        for (size_t i = 0; i < streams.size(); ++i) {
            if (streams[i] == stream) return names[i];
        }
        return "?";
    }
    std::vector<NetStream*> streams;
    std::vector<std::string> names;
    PtrArray<NetStream> waiting;
    bool HasScriptVmObject(NetStream*) override { return scriptVm; }
    NetStream* refused = nullptr;
    NetStream* busy = nullptr;
    bool scriptVm = false;
    Lines sent;
    Lines statuses;
};

class PeerStreams : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [stream, name] : {std::pair{&publisher, "P"}, {&other, "Q"}, {&peer, "S"}, {&second, "T"}}) {
            host.streams.push_back(stream);
            host.names.push_back(name);
            stream->EnsureController();
        }
        publisher.directConnections = other.directConnections = true;
        peer.streamId = 5;
        second.streamId = 6;
        host.waiting.Append(&peer);
        host.waiting.Append(&second);
    }
    void TearDown() override {
        host.waiting.Clear();
        publisher.peerStreams.Clear();
        other.peerStreams.Clear();
    }
    void Publish(NetStream& stream, StreamValue name) {
        StreamCall call;
        call.values = {SolValue::Of(SolValue::kNull), SolValue::String("publish"), SolValue::Of(SolValue::kUndefined),
                       std::move(name)};
        stream.Call(&call);
    }
    static StreamValues PlayValues(StreamValues arguments) {
        StreamValues values{SolValue::String("play"), SolValue::Number(0), SolValue::Of(SolValue::kNull)};
        for (auto& argument : arguments) values.push_back(std::move(argument));
        return values;
    }
    bool Waiting(NetStream* stream) {
        for (uint32_t i = 0; i < host.waiting.Count(); ++i) {
            if (host.waiting.Get(i) == stream) return true;
        }
        return false;
    }

    PeerHost host;
    NetStream publisher{&host}, other{&host}, peer{&host}, second{&host};
};

TEST_F(PeerStreams, APlayByNameJoinsThePublisherAndFalseOrAnEmptyNameLeavesIt) {
    Publish(publisher, SolValue::String("cam"));
    EXPECT_EQ(publisher.publishName, "/cam");
    EXPECT_EQ(host.statuses, (Lines{"P NetStream.Publish.Start"}));
    for (StreamValue stop : {SolValue::Boolean(false), SolValue::String("")}) {
        SCOPED_TRACE(Text(stop));
        host.sent.clear();
        host.statuses.clear();
        // With or without the slash the request finds the same publisher.
        peer.OnPeerPlay(PlayValues({SolValue::String(Text(stop) == "false" ? "cam" : "/cam")}));
        EXPECT_EQ(publisher.CountSubscribers(), 1);
        EXPECT_FALSE(Waiting(&peer));
        EXPECT_EQ(peer.peerPlayName, "/cam");
        EXPECT_EQ(host.sent, (Lines{"S 2 |RtmpSampleAccess false", "S 2 type 4 at 1000 byte 0",
                                    "S 2 onStatus NetStream.Play.Reset", "S 2 onStatus NetStream.Play.Start"}));
        EXPECT_EQ(host.statuses, (Lines{"P NetStream.Play.Reset", "P NetStream.Play.Start"}));

        host.statuses.clear();
        peer.OnPeerPlay(PlayValues({stop}));
        EXPECT_EQ(publisher.CountSubscribers(), 0);
        EXPECT_TRUE(Waiting(&peer));
        EXPECT_TRUE(peer.peerPlayName.empty());
        EXPECT_EQ(host.statuses, (Lines{"S NetStream.Play.Stop", "P NetStream.Play.Stop"}));
    }
    // A closeStream from a peer that plays nothing changes nothing.
    host.sent.clear();
    peer.OnPeerCloseStream();
    EXPECT_TRUE(Waiting(&peer));
    EXPECT_EQ(host.waiting.Count(), 2u);
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(PeerStreams, ASubscriberTakesThePublishersReliabilityUnlessScriptSetItsOwn) {
    publisher.audioReliable = publisher.videoReliable = publisher.dataReliable = 0;
    second.videoReliableSet = true;
    Publish(publisher, SolValue::String("cam"));
    peer.OnPeerPlay(PlayValues({SolValue::String("cam")}));
    second.OnPeerPlay(PlayValues({SolValue::String("cam")}));
    EXPECT_EQ((std::vector<int32_t>{peer.audioReliable, peer.videoReliable, peer.dataReliable}),
              (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ((std::vector<int32_t>{second.audioReliable, second.videoReliable, second.dataReliable}),
              (std::vector<int32_t>{0, 1, 0}));
}

TEST_F(PeerStreams, PlayArgumentsOutsideTheirRangeAreRefused) {
    Publish(publisher, SolValue::String("cam"));
    struct Case {
        StreamValues arguments;
        bool joins;
    } cases[] = {
        {{}, false},
        {{SolValue::String("cam"), SolValue::Number(0)}, false},
        {{SolValue::String("cam"), SolValue::Number(-1), SolValue::Number(0)}, false},
        {{SolValue::String("cam"), SolValue::Number(-1), SolValue::Number(-1), SolValue::Boolean(true),
          SolValue::Boolean(true)},
         false},
        {{SolValue::String("cam"), SolValue::Number(-2), SolValue::Number(-1)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        host.sent.clear();
        peer.OnPeerPlay(PlayValues(c.arguments));
        EXPECT_EQ(publisher.CountSubscribers(), c.joins ? 1 : 0);
        if (!c.joins) EXPECT_EQ(host.sent, (Lines{"S 2 onStatus NetConnection.Call.BadValue"}));
    }
}

TEST_F(PeerStreams, SubscribersGetWhatTheirChoicesLetThrough) {
    Publish(publisher, SolValue::String("cam"));
    peer.OnPeerPlay(PlayValues({SolValue::String("cam")}));
    second.OnPeerPlay(PlayValues({SolValue::String("cam")}));
    ASSERT_EQ(publisher.CountSubscribers(), 2);
    host.sent.clear();
    second.receiveAudio = false;
    host.busy = &peer;
    publisher.Distribute(MakeMessage(TCMessage::kTypeAudio, 10, {0x2F}), 0, true);
    publisher.Distribute(Key(20), 1, true);  // the peer's flow is busy: it waits for a key frame
    host.busy = nullptr;
    publisher.Distribute(Inter(40), 1, true);
    publisher.Distribute(Key(80), 1, true);
    second.peerPaused = true;
    publisher.Distribute(Inter(120), 1, true);
    EXPECT_EQ(host.sent, (Lines{"S 0 type 8 at 10 byte 47", "T 1 type 9 at 20 byte 18", "T 1 type 9 at 40 byte 34",
                                "S 1 type 9 at 80 byte 18", "T 1 type 9 at 80 byte 18", "S 1 type 9 at 120 byte 34"}));
}

// Closing a direct publisher unpublishes its name to its own peer flow and its script, and its
// subscribers wait for another publisher from the publish time reached; closing a stream that
// plays from one peer stops its play.
TEST_F(PeerStreams, ClosingAPublisherUnpublishesAndItsSubscribersWait) {
    host.scriptVm = true;
    peer.peerPlayName = "/cam";
    Publish(publisher, SolValue::String("cam"));
    ASSERT_EQ(publisher.CountSubscribers(), 1);
    ASSERT_FALSE(Waiting(&peer));
    host.sent.clear();
    host.statuses.clear();
    host.now += 2500;
    publisher.CloseFromScript();
    EXPECT_EQ(host.sent.front(), "P 2 onStatus NetStream.Play.UnpublishNotify");
    EXPECT_EQ(host.statuses, (Lines{"P NetStream.Unpublish.Success"}));
    EXPECT_TRUE(publisher.publishName.empty());
    EXPECT_EQ(publisher.CountSubscribers(), 0);
    EXPECT_TRUE(Waiting(&peer));
    EXPECT_GT(peer.peerTimeBase, 0);

    host.statuses.clear();
    second.isDirectPeer = true;
    second.CloseFromScript();
    EXPECT_EQ(host.statuses, (Lines{"T NetStream.Play.Stop"}));
}

TEST_F(PeerStreams, PublishingUnderANameConnectsItsWaitingPeersAndDisplacesItsOtherPublisher) {
    peer.peerPlayName = second.peerPlayName = "/cam";
    host.refused = &second;
    Publish(other, SolValue::String("cam"));
    EXPECT_EQ(other.CountSubscribers(), 1);
    host.sent.clear();
    host.statuses.clear();
    host.refused = nullptr;

    Publish(publisher, SolValue::String("/cam"));
    EXPECT_EQ(other.streamKind, 0);
    EXPECT_EQ(publisher.CountSubscribers(), 1);  // the first is still held by the closed publisher
    EXPECT_EQ(host.statuses, (Lines{"Q NetStream.Unpublish.Success", "P NetStream.Publish.Start"}));
    EXPECT_EQ(host.sent[0], "S 2 type 4 at 1000 byte 0");

    host.statuses.clear();
    Publish(publisher, SolValue::Boolean(false));
    EXPECT_EQ(publisher.CountSubscribers(), 0);
    EXPECT_TRUE(Waiting(&second));
    EXPECT_EQ(host.statuses, (Lines{"P NetStream.Unpublish.Success"}));
    EXPECT_EQ(host.sent.back(), "P 2 onStatus NetStream.Play.UnpublishNotify");

    host.statuses.clear();
    Publish(publisher, SolValue::String(""));
    EXPECT_EQ(host.statuses, (Lines{"P NetStream.Publish.BadName"}));
}

// A group publication: the name goes to the group with a slash in front, a missing name or a
// refused publication is a bad name, and unpublishing names what was published.
TEST(GroupPublish, TheGroupTakesTheNameOrItIsABadName) {
    class GroupHost final : public StreamTestHost {
    public:
        bool ConnectedToNull() override { return false; }
        bool GroupPublish(NetStream*, const std::string& name) override {
            published.push_back(name);
            return name != "taken";
        }
        void GroupUnpublish(NetStream*) override { published.push_back("-"); }
        bool DeliverStatus(NetStream*, const char* code, const char*, const char* description, const char*, bool,
                           bool* found) override {
            statuses.push_back(std::string(code) + (description ? std::string(" ") + description : ""));
            if (found) *found = true;
            return true;
        }
        Lines published, statuses;
    };
    GroupHost host;
    NetStream stream{&host};
    stream.peerId = "G:0101";
    stream.EnsureController();
    for (StreamValue name : {SolValue::String(""), SolValue::Number(3), SolValue::String("taken"),
                             SolValue::String("cam"), SolValue::Boolean(false)}) {
        StreamCall call;
        call.values = {SolValue::Of(SolValue::kNull), SolValue::String("publish"), SolValue::Of(SolValue::kUndefined),
                       name};
        stream.Call(&call);
    }
    EXPECT_EQ(host.published, (Lines{"taken", "cam", "-"}));
    EXPECT_EQ(host.statuses, (Lines{"NetStream.Publish.BadName", "NetStream.Publish.BadName",
                                    "NetStream.Publish.BadName", "NetStream.Publish.Start /cam is now published.",
                                    "NetStream.Unpublish.Success /cam is now unpublished."}));
    EXPECT_EQ(stream.publishName, "");
}

}  // namespace
