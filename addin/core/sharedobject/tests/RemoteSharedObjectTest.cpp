#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/sharedobject/RemoteSharedObject.h"
#include "platform/testing/TraceRecorder.h"

namespace {

using SyncList = std::vector<RemoteSharedObject::SyncInfo>;

class Server;

// One client: its object and what its script saw. Messages travel as bytes both ways.
class Client : public RemoteSharedObject::Peer {
public:
    Client(Server* server, const std::string& name) : object(name, this, 40), m_server(server) {}
    void SendMessage(const std::vector<uint8_t>& body, uint8_t type) override;
    void OnSync(const SyncList& changes) override { syncs.push_back(changes); }
    void OnStatus(const std::string& code, const std::string& level) override {
        statuses.push_back(code + "/" + level);
    }
    void OnHandler(const std::string& handler, const std::vector<std::shared_ptr<SolValue>>& arguments) override {
        handlers.push_back(handler + "/" + std::to_string(arguments.size()));
    }
    void Deliver(const std::vector<uint8_t>& body) {
        SoMessage message;
        ASSERT_TRUE(ReadSoMessage(body.data(), body.size(), false, &message));
        object.HandleMessage(message);
    }

    RemoteSharedObject object;
    std::vector<SyncList> syncs;
    std::vector<std::string> statuses;
    std::vector<std::string> handlers;
    std::vector<SoMessage> sent;

private:
    Server* m_server;
};

// A media server's side of one shared object, scripted: it accepts every change.
class Server {
public:
    void Receive(Client* from, const std::vector<uint8_t>& body) { m_inbox.push_back({from, body}); }
    // Handles everything received so far; answers go straight to the clients.
    void Process() {
        while (!m_inbox.empty()) {
            auto [from, body] = m_inbox.front();
            m_inbox.pop_front();
            SoMessage message;
            ASSERT_TRUE(ReadSoMessage(body.data(), body.size(), false, &message));
            from->sent.push_back(message);
            for (const SoEvent& event : message.events) Handle(from, event);
        }
    }
    void Broadcast(Client* except, SoEvent event) {
        for (Client* client : m_clients)
            if (client != except) Reply(client, {event});
    }
    void Reply(Client* to, std::vector<SoEvent> events) {
        SoMessage message;
        message.name = "room";
        message.version = m_version;
        message.flags = 2;
        message.events = std::move(events);
        std::vector<uint8_t> body;
        ASSERT_TRUE(WriteSoMessage(message, false, &body));
        to->Deliver(body);
    }
    std::map<std::string, std::shared_ptr<SolValue>> values;
    bool holdAnswers = false;

private:
    void Handle(Client* from, const SoEvent& event) {
        switch (event.type) {
        case SoEvent::kUse: {
            m_clients.push_back(from);
            // The use success comes first: a client skips everything before it.
            SoEvent ready;
            ready.type = SoEvent::kUseSuccess;
            std::vector<SoEvent> events{ready};
            for (const auto& [name, value] : values) {
                SoEvent change;
                change.type = SoEvent::kChange;
                change.name = name;
                change.value = value;
                events.push_back(change);
            }
            Reply(from, events);
            break;
        }
        case SoEvent::kChangeRequest:
        case SoEvent::kRemoveRequest: {
            ++m_version;
            SoEvent success;
            success.type = SoEvent::kSuccess;
            success.names = {event.name};
            SoEvent others;
            others.name = event.name;
            if (event.type == SoEvent::kChangeRequest) {
                values[event.name] = event.value;
                others.type = SoEvent::kChange;
                others.value = event.value;
            } else {
                values.erase(event.name);
                others.type = SoEvent::kRemove;
            }
            Reply(from, {success});
            Broadcast(from, others);
            break;
        }
        case SoEvent::kSendMessage: Broadcast(nullptr, event); break;
        case SoEvent::kRelease:
            m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), from), m_clients.end());
            break;
        default: break;
        }
    }
    std::deque<std::pair<Client*, std::vector<uint8_t>>> m_inbox;
    std::vector<Client*> m_clients;
    uint32_t m_version = 1;
};

void Client::SendMessage(const std::vector<uint8_t>& body, uint8_t type) {
    EXPECT_EQ(type, SoMessage::kAmf0MessageType);
    m_server->Receive(this, body);
}

TEST(RemoteSharedObjectTest, TwoClientsStayInStep) {
    Server server;
    server.values["topic"] = SolValue::String("hello");
    Client a(&server, "room");
    Client b(&server, "room");
    a.object.Bind(nullptr, 0);
    b.object.Bind(nullptr, 0);
    server.Process();
    ASSERT_NE(a.object.Find("topic"), nullptr);
    EXPECT_EQ(a.object.Find("topic")->value->text, "hello");
    EXPECT_FALSE(a.object.connecting());
    ASSERT_EQ(a.syncs.size(), 1u);
    EXPECT_EQ(a.syncs[0].size(), 1u);  // the server's value, then the use success

    a.object.Set("score", SolValue::Number(1));
    a.object.SendChanges(false, 100);
    server.Process();
    EXPECT_EQ(a.object.Find("score")->state, RemoteSharedObject::kInStep);
    ASSERT_NE(b.object.Find("score"), nullptr);
    EXPECT_EQ(b.object.Find("score")->value->number, 1);
    EXPECT_EQ(a.syncs.back()[0].code, "success");
    EXPECT_EQ(b.syncs.back()[0].code, "change");

    // A deletion goes as a remove request and disappears when the server confirms it.
    a.object.Delete("score");
    EXPECT_EQ(a.object.Find("score"), nullptr);
    a.object.SendChanges(false, 200);
    EXPECT_EQ(a.object.properties().size(), 2u);  // kept hidden until confirmed
    server.Process();
    EXPECT_EQ(a.object.properties().size(), 1u);
    EXPECT_EQ(b.object.Find("score"), nullptr);
    EXPECT_EQ(b.syncs.back()[0].code, "delete");
    EXPECT_EQ(a.sent.back().events[0].type, SoEvent::kRemoveRequest);
}

TEST(RemoteSharedObjectTest, ChangesInFlightAreSentOnceAndAgainAfterTheAnswer) {
    Server server;
    Client a(&server, "room");
    a.object.Bind(nullptr, 0);
    server.Process();
    a.object.Set("x", SolValue::Number(1));
    a.object.SendChanges(false, 100);
    a.object.Set("x", SolValue::Number(2));
    EXPECT_EQ(a.object.Find("x")->state, RemoteSharedObject::kSentAndChanged);
    a.object.SendChanges(false, 200);  // the first is in flight: nothing goes
    server.Process();
    ASSERT_EQ(a.sent.size(), 2u);  // the use and one change request
    EXPECT_EQ(a.object.Find("x")->state, RemoteSharedObject::kChanged);
    a.object.SendChanges(false, 300);
    server.Process();
    ASSERT_EQ(a.sent.size(), 3u);
    EXPECT_EQ(a.sent.back().events[0].value->number, 2);
    EXPECT_EQ(server.values["x"]->number, 2);
}

TEST(RemoteSharedObjectTest, AServerChangeOfAPendingPropertyIsARejection) {
    Server server;
    Client a(&server, "room");
    Client b(&server, "room");
    a.object.Bind(nullptr, 0);
    b.object.Bind(nullptr, 0);
    server.Process();
    a.object.Set("x", SolValue::Number(1));  // changed here, not yet sent
    b.object.Set("x", SolValue::Number(9));
    b.object.SendChanges(false, 100);
    server.Process();
    ASSERT_FALSE(a.syncs.back().empty());
    EXPECT_EQ(a.syncs.back()[0].code, "reject");
    EXPECT_EQ(a.syncs.back()[0].oldValue->number, 1);
    EXPECT_EQ(a.object.Find("x")->value->number, 9);
    EXPECT_EQ(a.object.Find("x")->state, RemoteSharedObject::kInStep);
}

TEST(RemoteSharedObjectTest, FrameRateAndHandlers) {
    Server server;
    Client a(&server, "room");
    a.object.Bind(nullptr, 0);
    server.Process();
    a.object.SetFps(0, 10);
    a.object.Set("x", SolValue::Number(1));
    a.object.SendChanges(false, 100000);
    server.Process();
    EXPECT_EQ(a.sent.size(), 1u);  // stopped
    a.object.SetFps(10, 100001);   // the next call sends at once
    server.Process();
    EXPECT_EQ(a.sent.size(), 2u);
    a.object.Send({SolValue::String("onStatus"), SolValue::Number(1)});
    a.object.Send({SolValue::String("CONNECT")});
    a.object.Send({SolValue::String("chat"), SolValue::String("hi"), SolValue::Number(2)});
    server.Process();
    EXPECT_EQ(a.handlers, std::vector<std::string>{"chat/2"});
    EXPECT_TRUE(a.statuses.empty());
}

TEST(RemoteSharedObjectTest, EventsBeforeTheUseSuccessAreSkippedAndALostConnectionResends) {
    Server server;
    Client a(&server, "room");
    const std::string parameter = "token";
    a.object.Bind(&parameter, 0);
    server.Process();
    EXPECT_EQ(a.sent[0].name, "room?token");
    Client late(&server, "room");
    late.object.Bind(nullptr, 0);
    // Before the server answers the use: a change is ignored.
    SoEvent change;
    change.type = SoEvent::kChange;
    change.name = "early";
    change.value = SolValue::Boolean(true);
    server.Reply(&late, {change});
    EXPECT_EQ(late.object.Find("early"), nullptr);
    EXPECT_TRUE(late.syncs.empty());

    a.object.Set("x", SolValue::Number(1));
    a.object.SendChanges(true, 1);
    EXPECT_EQ(a.object.Find("x")->state, RemoteSharedObject::kSent);
    a.object.Disconnect();
    EXPECT_EQ(a.object.Find("x")->state, RemoteSharedObject::kChanged);
    EXPECT_FALSE(a.object.bound());
}

TEST(RemoteSharedObjectTest, MessagesWriteAndReadBack) {
    SoMessage message;
    message.name = "room";
    message.version = 7;
    message.flags = 10;
    message.reserved = 3;
    SoEvent status;
    status.type = SoEvent::kStatus;
    status.code = "SharedObject.Full";
    status.level = "error";
    SoEvent success;
    success.type = SoEvent::kSuccess;
    success.names = {"a", "b"};
    message.events = {status, success};
    for (const bool amf3 : {false, true}) {
        std::vector<uint8_t> body;
        ASSERT_TRUE(WriteSoMessage(message, amf3, &body));
        SoMessage back;
        ASSERT_TRUE(ReadSoMessage(body.data(), body.size(), amf3, &back));
        EXPECT_EQ(back.name, "room");
        EXPECT_EQ(back.version, 7u);
        EXPECT_EQ(back.flags, 10u);
        EXPECT_EQ(back.reserved, 3u);
        ASSERT_EQ(back.events.size(), 2u);
        EXPECT_EQ(back.events[0].code, "SharedObject.Full");
        EXPECT_EQ(back.events[1].names, (std::vector<std::string>{"a", "b"}));
        // Every cut of the body either fails or reads fewer events; none reads past it.
        for (size_t cut = 0; cut < body.size(); ++cut) {
            SoMessage part;
            if (ReadSoMessage(body.data(), cut, amf3, &part)) EXPECT_LT(part.events.size(), 2u) << cut;
        }
    }
    const std::vector<uint8_t> unknown{0, 1, 'r', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42, 0, 0, 0, 1, 9};
    SoMessage read;
    ASSERT_TRUE(ReadSoMessage(unknown.data(), unknown.size(), false, &read));
    ASSERT_EQ(read.events.size(), 1u);
    EXPECT_TRUE(read.events[0].undecoded);
}

// Type-16 messages carry AMF3 values after the switch byte: each is kept as its own bytes, however
// it nests, and a value that does not end inside its payload is not read. Type-19 messages never
// switch.
TEST(RemoteSharedObjectTest, Amf3ValuesOfType16MessagesKeepTheirBytes) {
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* what;
        Bytes value;
        bool reads;
    };
    Bytes deep;
    for (int i = 0; i < SolValue::kMaxNesting + 1; ++i) deep.insert(deep.end(), {0x09, 0x03, 0x01});
    deep.push_back(0x01);
    const Case cases[] = {
        {"integer 5", {0x04, 0x05}, true},
        {"double 1.5", {0x05, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}, true},
        {"string hi", {0x06, 0x05, 'h', 'i'}, true},
        {"dense array [1, 2]", {0x09, 0x05, 0x01, 0x04, 0x01, 0x04, 0x02}, true},
        {"dynamic object {a: 1}", {0x0A, 0x0B, 0x01, 0x03, 'a', 0x04, 0x01, 0x01}, true},
        {"two sealed objects, the second by traits reference",
         {0x09, 0x05, 0x01, 0x0A, 0x13, 0x01, 0x03, 'x', 0x04, 0x01, 0x0A, 0x01, 0x04, 0x02},
         true},
        {"an object by reference to itself", {0x09, 0x03, 0x01, 0x09, 0x00}, true},
        {"vector of two ints", {0x0D, 0x05, 0x00, 0, 0, 0, 1, 0, 0, 0, 2}, true},
        {"dictionary {1: true}", {0x11, 0x03, 0x00, 0x04, 0x01, 0x03}, true},
        {"externalizable object", {0x0A, 0x07, 0x03, 'C', 0x01}, false},
        {"traits reference to no traits", {0x0A, 0x05}, false},
        {"string longer than its payload", {0x06, 0x09, 'h', 'i'}, false},
        {"vector count past the payload", {0x0D, 0x7F, 0x00, 0, 0, 0, 1}, false},
        {"unknown marker", {0x12}, false},
        {"nested past the bound", deep, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A change event as a server writes it: name, switch, value.
        Bytes payload{0, 1, 'v', 0x11};
        payload.insert(payload.end(), c.value.begin(), c.value.end());
        Bytes body{0, 0, 4, 'r', 'o', 'o', 'm', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, SoEvent::kChange};
        for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<uint8_t>(payload.size() >> shift));
        body.insert(body.end(), payload.begin(), payload.end());
        SoMessage read;
        ASSERT_TRUE(ReadSoMessage(body.data(), body.size(), true, &read));
        ASSERT_EQ(read.events.size(), 1u);
        EXPECT_EQ(read.events[0].undecoded, !c.reads);
        if (c.reads) {
            ASSERT_TRUE(read.events[0].value);
            EXPECT_EQ(read.events[0].value->marker, SolValue::kAmf3);
            EXPECT_EQ(read.events[0].value->text, std::string(c.value.begin(), c.value.end()));
            // Written again, the message is the bytes it came as.
            Bytes again;
            ASSERT_TRUE(WriteSoMessage(read, true, &again));
            EXPECT_EQ(again, body);
        }
        SoMessage amf0;
        ASSERT_TRUE(ReadSoMessage(body.data() + 1, body.size() - 1, false, &amf0));
        EXPECT_TRUE(amf0.events[0].undecoded);
    }
}

// A send message in a type-16 message names its handler as an AMF3 string; its arguments reach
// the handler as the server wrote them, AMF3 and AMF0 alike.
TEST(RemoteSharedObjectTest, AnAmf3SendMessageCallsItsHandler) {
    struct Recorder : RemoteSharedObject::Peer {
        void SendMessage(const std::vector<uint8_t>&, uint8_t) override {}
        void OnSync(const SyncList&) override {}
        void OnStatus(const std::string&, const std::string&) override {}
        void OnHandler(const std::string& handler, const std::vector<std::shared_ptr<SolValue>>& arguments) override {
            calls.emplace_back(handler, arguments);
        }
        std::vector<std::pair<std::string, std::vector<std::shared_ptr<SolValue>>>> calls;
    } recorder;
    RemoteSharedObject object("room", &recorder, 40);
    object.useAmf3 = true;
    object.Bind(nullptr, 0);
    // Use success, then the send message: greet(3, "b").
    const std::vector<uint8_t> body{0,    0,    4,   'r', 'o', 'o', 'm', 0,    0,    0,    1,    0, 0, 0,  0,
                                    0,    0,    0,   0,   11,  0,   0,   0,    0,    6,    0,    0, 0, 15, 0x11,
                                    0x06, 0x0B, 'g', 'r', 'e', 'e', 't', 0x11, 0x04, 0x03, 0x02, 0, 1, 'b'};
    SoMessage message;
    ASSERT_TRUE(ReadSoMessage(body.data(), body.size(), true, &message));
    object.HandleMessage(message);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].first, "greet");
    ASSERT_EQ(recorder.calls[0].second.size(), 2u);
    EXPECT_EQ(recorder.calls[0].second[0]->marker, SolValue::kAmf3);
    EXPECT_EQ(recorder.calls[0].second[0]->text, std::string("\x04\x03"));
    EXPECT_EQ(recorder.calls[0].second[1]->marker, SolValue::kString);
    EXPECT_EQ(recorder.calls[0].second[1]->text, "b");
}

}  // namespace
