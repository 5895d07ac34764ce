// The client shared object over a recording channel: the bytes of its requests, how the
// server's events change the slots and what they report, and the registry that holds objects.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zmpconnector/testing/amf0test.h"
#include "conndoubles.h"
#include "zmpconnector/clientsharedobject.h"
#include "zmpconnector/sharedobjecthost.h"

using namespace zmp;

namespace conntest {
namespace {

// One event of a shared-object message body, read by the test's own parser.
struct SoEvent {
  int type;
  Bytes payload;
};
struct SoMessage {
  std::string name;
  std::uint32_t version = 0, flags = 0, reserved = 0;
  std::vector<SoEvent> events;
};

std::uint32_t Word(const Bytes& b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<unsigned char>(b[at + 1]) << 16) | (static_cast<unsigned char>(b[at + 2]) << 8) |
         static_cast<unsigned char>(b[at + 3]);
}

SoMessage ParseSo(const Bytes& body) {
  SoMessage m;
  const std::size_t n = (static_cast<unsigned char>(body[0]) << 8) | static_cast<unsigned char>(body[1]);
  m.name = body.substr(2, n);
  std::size_t at = 2 + n;
  m.version = Word(body, at);
  m.flags = Word(body, at + 4);
  m.reserved = Word(body, at + 8);
  at += 12;
  while (at + 5 <= body.size()) {
    const std::uint32_t length = Word(body, at + 1);
    m.events.push_back({static_cast<unsigned char>(body[at]), body.substr(at + 5, length)});
    at += 5 + length;
  }
  return m;
}

class RecordingSoSink : public ISharedObjectSink {
 public:
  void onStatus(std::string_view code, std::string_view level, std::string_view description,
                std::string_view details) override {
    events.push_back("status " + std::string(code) + "|" + std::string(level) + "|" + std::string(description) + "|" +
                     std::string(details));
  }
  void onData(std::string_view name, std::shared_ptr<IByteBuffer>&& args) override {
    events.push_back("data " + std::string(name) + "|" + (args ? Hex(Text(args)) : std::string("null")));
  }
  void onSync(std::shared_ptr<TSyncInfoList> list) override {
    std::string line = "sync";
    for (auto& entry : *list) {
      line += " " + entry->m_Code + ":" + entry->m_Name;
      if (entry->m_Value) line += "=" + Hex(Text(entry->m_Value));
    }
    events.push_back(line);
  }
  void onSync(const tagZCSyncInfo* record) override {
    events.push_back(std::string("record ") + record->code + ":" + record->name + ":" +
                     std::to_string(record->valueLength));
  }
  std::vector<std::string> events;
};

std::shared_ptr<TSoProperties> Props(const std::vector<std::pair<std::string, Bytes>>& entries) {
  auto map = std::make_shared<TSoProperties>();
  for (auto& [k, v] : entries) (*map)[k] = v.empty() ? nullptr : Buffer(v);
  return map;
}

TSoEventDataUnit Unit(std::shared_ptr<TSoProperties> props) { return TSoEventDataUnit(props, std::nullopt, std::nullopt); }
TSoEventDataUnit CodeUnit(std::string code, std::optional<std::string> level = std::nullopt) {
  return TSoEventDataUnit(std::nullopt, code, level);
}

class ClientSharedObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterProtocols();
    sink = std::make_shared<RecordingSoSink>();
  }
  std::shared_ptr<ClientSharedObject> Make(INetConnection::StorageType_t storage, const std::string& name = "so1") {
    return std::make_shared<ClientSharedObject>(name, storage, sink, nullptr);
  }
  // A server message of the given events, with the given version.
  void Receive(ClientSharedObject& object, std::uint32_t version,
               std::vector<std::pair<ESharedObjectEvent, TSoEventDataUnit>> events) {
    auto command = std::make_shared<ContainerCommand>("so1", version, 0, 0);
    command->m_Events = std::move(events);
    object.OnMessage(std::move(command));
  }
  void UseSuccess(ClientSharedObject& object, std::uint32_t version = 0) {
    Receive(object, version, {{kSharedObjectEvent_UseSuccess, TSoEventDataUnit()}});
  }
  std::vector<SoMessage> SentSo() {
    std::vector<SoMessage> out;
    for (auto& m : channel.Sent()) {
      EXPECT_EQ(m.type, EMessageType::kMessageType_SharedObjectAmf0);
      EXPECT_EQ(m.streamId, 0u);
      EXPECT_EQ(m.priority, EMessagePriority::kMessagePriority_Normal);
      out.push_back(ParseSo(m.payload));
    }
    return out;
  }

  FakeChannel channel;
  std::shared_ptr<RecordingSoSink> sink;
};

TEST_F(ClientSharedObjectTest, UseRequestBytesAndTheDetachedObject) {
  auto object = Make(INetConnection::kStorageType_Persistent);
  EXPECT_FALSE(object->connect());
  EXPECT_FALSE(object->send("m", nullptr));
  EXPECT_TRUE(object->setProperty("a", Buffer(Num(1))));
  object->close();
  EXPECT_TRUE(channel.Sent().empty());

  object->SetChannel(&channel);
  ASSERT_TRUE(object->connect());
  ASSERT_TRUE(object->connect());
  auto sent = channel.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Hex(sent[0].payload), "00 03 73 6F 31 00 00 00 00 00 00 00 02 00 00 00 00 01 00 00 00 00");
  EXPECT_EQ(sent[1].payload, sent[0].payload);
}

TEST_F(ClientSharedObjectTest, SetPropertySendsOneRequestPerSlotUntilAnswered) {
  auto object = Make(INetConnection::kStorageType_NonPersistent);
  object->SetChannel(&channel);
  ASSERT_TRUE(object->connect());
  channel.Clear();
  ASSERT_TRUE(object->setProperty("b", Buffer(Num(1))));
  ASSERT_TRUE(object->setProperty("b", Buffer(Num(1))));  // same bytes: nothing changes
  ASSERT_TRUE(object->setProperty("b", Buffer(Num(2))));  // awaiting the server: stays local
  ASSERT_TRUE(object->setProperty("x", nullptr));
  ASSERT_TRUE(object->setProperty("n", Buffer(Null())));
  auto sent = SentSo();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].version, 1u);
  EXPECT_EQ(sent[0].flags, 0u);
  ASSERT_EQ(sent[0].events.size(), 1u);
  EXPECT_EQ(sent[0].events[0].type, kSharedObjectEvent_RequestChange);
  EXPECT_EQ(sent[0].events[0].payload, ShortName("b") + Num(1));
  EXPECT_EQ(sent[1].events[0].type, kSharedObjectEvent_RequestRemove);
  EXPECT_EQ(Hex(sent[1].events[0].payload), "00 01 78");
  EXPECT_EQ(sent[2].events[0].type, kSharedObjectEvent_RequestRemove);
  EXPECT_EQ(Text(object->getProperty("b")), Num(2));
  EXPECT_TRUE(sink->events.empty());
}

TEST_F(ClientSharedObjectTest, ServerEventsChangeTheSlotsAndReportThem) {
  auto object = Make(INetConnection::kStorageType_NonPersistent);
  object->SetChannel(&channel);
  ASSERT_TRUE(object->connect());
  UseSuccess(*object);
  ASSERT_TRUE(object->setProperty("mine", Buffer(Num(1))));     // awaiting
  ASSERT_TRUE(object->setProperty("same", Buffer(Str("s"))));   // awaiting
  ASSERT_TRUE(object->setProperty("acked", Buffer(Num(3))));    // awaiting
  ASSERT_TRUE(object->setProperty("gone", nullptr));            // a remove request, awaiting
  ASSERT_TRUE(object->setProperty("old", Buffer(Num(9))));
  sink->events.clear();
  Receive(*object, 5,
          {{kSharedObjectEvent_Change, Unit(Props({{"mine", Num(7)}, {"new", Bool(true)}, {"same", Str("s")}}))},
           {kSharedObjectEvent_Success, CodeUnit("acked")},
           {kSharedObjectEvent_Success, CodeUnit("acked")},  // no longer awaiting: nothing
           {kSharedObjectEvent_Success, CodeUnit("gone")},
           {kSharedObjectEvent_Success, CodeUnit("")},
           {kSharedObjectEvent_Remove, Unit(Props({{"old", ""}}))},
           {kSharedObjectEvent_Remove, Unit(Props({{"unknown", ""}}))},
           {kSharedObjectEvent_RequestChange, Unit(Props({{"mine", Num(0)}}))}});
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0], "sync reject:mine=" + Hex(Num(7)) + " change:new=" + Hex(Bool(true)) +
                                 " success:acked success:gone delete:old");
  EXPECT_EQ(object->slotCount(), 4u);
  EXPECT_EQ(object->slotName(0), "acked");
  EXPECT_EQ(object->slotName(3), "same");
  EXPECT_EQ(object->slotName(4), "");
  EXPECT_EQ(object->GetSlot("mine")->m_State, ClientSharedObject::kSlotIdle);
  EXPECT_EQ(object->GetSlot("same")->m_State, ClientSharedObject::kSlotIdle);
  EXPECT_EQ(object->GetSlot("new")->m_Version, 6u);
  // Idle again: the next change is sent.
  channel.Clear();
  ASSERT_TRUE(object->setProperty("mine", Buffer(Num(8))));
  ASSERT_EQ(SentSo().size(), 1u);

  sink->events.clear();
  Receive(*object, 6, {{kSharedObjectEvent_Clear, TSoEventDataUnit()}});
  EXPECT_EQ(sink->events, (std::vector<std::string>{"sync clear:"}));
  EXPECT_EQ(object->slotCount(), 0u);
}

TEST_F(ClientSharedObjectTest, NothingIsAppliedBeforeTheFirstUseSuccess) {
  auto object = Make(INetConnection::kStorageType_NonPersistent);
  object->SetChannel(&channel);
  ASSERT_TRUE(object->connect());
  Receive(*object, 3,
          {{kSharedObjectEvent_Change, Unit(Props({{"a", Num(1)}}))}, {kSharedObjectEvent_Status, CodeUnit("x", "y")}});
  EXPECT_EQ(object->slotCount(), 0u);
  EXPECT_TRUE(sink->events.empty());
  Receive(*object, 4,
          {{kSharedObjectEvent_Change, Unit(Props({{"early", Num(1)}}))},
           {kSharedObjectEvent_UseSuccess, TSoEventDataUnit()},
           {kSharedObjectEvent_Clear, TSoEventDataUnit()},
           {kSharedObjectEvent_Change, Unit(Props({{"a", Num(2)}}))}});
  EXPECT_EQ(sink->events, (std::vector<std::string>{"sync clear: change:a=" + Hex(Num(2))}));
  sink->events.clear();
  UseSuccess(*object, 5);
  EXPECT_EQ(sink->events, (std::vector<std::string>{"sync"}));
}

TEST_F(ClientSharedObjectTest, ReportsOfOneMessageComeInOrderDataStatusSync) {
  auto object = Make(INetConnection::kStorageType_NonPersistent);
  object->SetChannel(&channel);
  UseSuccess(*object);
  sink->events.clear();
  Receive(*object, 1,
          {{kSharedObjectEvent_Status, CodeUnit("first", "a")},
           {kSharedObjectEvent_Change, Unit(Props({{"k", Num(1)}}))},
           {kSharedObjectEvent_SendMsg, Unit(Props({{"hello", Str("hi")}}))},
           {kSharedObjectEvent_SendMsg, Unit(Props({{"noargs", ""}}))},
           {kSharedObjectEvent_Status, CodeUnit("NetSharedObject.Second", "warning")}});
  EXPECT_EQ(sink->events, (std::vector<std::string>{"data hello|" + Hex(Str("hi")), "data noargs|null",
                                                    "status NetSharedObject.Second|warning||",
                                                    "sync change:k=" + Hex(Num(1))}));
  sink->events.clear();
  Receive(*object, 2, {{kSharedObjectEvent_Status, CodeUnit("", "error")}});
  EXPECT_TRUE(sink->events.empty());
}

TEST_F(ClientSharedObjectTest, TheRecordFormReportsOneCallPerEntry) {
  auto object = Make(INetConnection::kStorageType_NonPersistent);
  object->SetChannel(&channel);
  gApiVersion.store(kApiVersion_1);
  UseSuccess(*object);
  Receive(*object, 1, {{kSharedObjectEvent_Change, Unit(Props({{"a", Num(1)}, {"b", Str("xy")}}))}});
  gApiVersion.store(kApiVersion_2);
  EXPECT_EQ(sink->events, (std::vector<std::string>{"record change:a:9", "record change:b:5"}));
}

TEST_F(ClientSharedObjectTest, APersistentObjectResendsNewerSlotsAfterUseSuccess) {
  for (auto storage : {INetConnection::kStorageType_Persistent, INetConnection::kStorageType_NonPersistent}) {
    SCOPED_TRACE(storage);
    channel.Clear();
    auto object = Make(storage);
    ASSERT_TRUE(object->setProperty("b", Buffer(Num(2))));  // detached: local only
    ASSERT_TRUE(object->setProperty("a", Buffer(Num(1))));
    object->SetChannel(&channel);
    ASSERT_TRUE(object->connect());
    channel.Clear();
    UseSuccess(*object, 0);
    auto sent = SentSo();
    if (storage == INetConnection::kStorageType_Persistent) {
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(sent[0].flags, 2u);
      EXPECT_EQ(sent[0].events[0].payload, ShortName("a") + Num(1));
      EXPECT_EQ(sent[1].events[0].payload, ShortName("b") + Num(2));
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
}

TEST_F(ClientSharedObjectTest, ClearAndDestructionReleaseTheObject) {
  auto object = Make(INetConnection::kStorageType_NonPersistent);
  object->SetChannel(&channel);
  ASSERT_TRUE(object->connect());
  ASSERT_TRUE(object->setProperty("a", Buffer(Num(1))));
  channel.Clear();
  object->clear();
  EXPECT_EQ(object->slotCount(), 0u);
  auto sent = SentSo();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].events[0].type, kSharedObjectEvent_Release);
  EXPECT_FALSE(object->send("m", nullptr));  // no longer connected
  channel.Clear();
  object.reset();
  sent = SentSo();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].events[0].type, kSharedObjectEvent_Release);
  EXPECT_TRUE(sink->events.empty());
}

TEST_F(ClientSharedObjectTest, SendCarriesTheHandlerNameAndArguments) {
  auto object = Make(INetConnection::kStorageType_NonPersistent);
  object->SetChannel(&channel);
  ASSERT_TRUE(object->connect());
  channel.Clear();
  ASSERT_TRUE(object->send("m", nullptr));
  ASSERT_TRUE(object->send("go", Buffer(Num(1) + Str("a"))));
  auto sent = SentSo();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].events[0].type, kSharedObjectEvent_SendMsg);
  EXPECT_EQ(Hex(sent[0].events[0].payload), "02 00 01 6D");
  EXPECT_EQ(sent[1].events[0].payload, Str("go") + Num(1) + Str("a"));
}

// A slot whose request can never be answered must not wait for ever.
TEST_F(ClientSharedObjectTest, NoSlotWaitsForAnAnswerThatCannotCome) {
  FakeChannel next;
  auto object = Make(INetConnection::kStorageType_NonPersistent);
  object->SetChannel(&channel);
  ASSERT_TRUE(object->connect());
  channel.Clear();
  // Not an AMF0 value: nothing is sent, and a good value is sent afterwards.
  ASSERT_TRUE(object->setProperty("bad", Buffer("\x11\xFF")));
  EXPECT_TRUE(channel.Sent().empty());
  ASSERT_TRUE(object->setProperty("bad", Buffer(Num(1))));
  EXPECT_EQ(channel.Sent().size(), 1u);
  // The request is lost with the connection; on the next one the slot is sent again.
  object->SetChannel(nullptr);
  object->SetChannel(&next);
  ASSERT_TRUE(object->setProperty("bad", Buffer(Num(2))));
  EXPECT_EQ(next.Sent().size(), 1u);
}

TEST_F(ClientSharedObjectTest, ASlotWhoseAnswerNeverComesIsSentAgainLater) {
  using namespace std::chrono_literals;
  // The wait is long while the first two changes are made, then over: the object reads the
  // time-out at each change, so no time needs to pass.
  ClientSharedObject::SetAnswerTimeout(10000ms);
  auto object = Make(INetConnection::kStorageType_NonPersistent);
  object->SetChannel(&channel);
  ASSERT_TRUE(object->connect());
  channel.Clear();
  ASSERT_TRUE(object->setProperty("s", Buffer(Num(1))));
  ASSERT_TRUE(object->setProperty("s", Buffer(Num(2))));  // within the wait: stays local
  EXPECT_EQ(SentSo().size(), 1u);
  ClientSharedObject::SetAnswerTimeout(0ms);
  ASSERT_TRUE(object->setProperty("s", Buffer(Num(3))));
  auto sent = SentSo();
  ClientSharedObject::SetAnswerTimeout(10000ms);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].events[0].payload, ShortName("s") + Num(3));
  EXPECT_EQ(sent[1].version, 3u);
}

TEST_F(ClientSharedObjectTest, SinksThatImplementNothingDoNotEndTheProcess) {
  class Bare : public ISharedObjectSink {};
  auto bare = std::make_shared<Bare>();
  auto object = std::make_shared<ClientSharedObject>("so1", INetConnection::kStorageType_NonPersistent, bare, nullptr);
  object->SetChannel(&channel);
  UseSuccess(*object);
  Receive(*object, 1,
          {{kSharedObjectEvent_SendMsg, Unit(Props({{"hello", ""}}))}, {kSharedObjectEvent_Status, CodeUnit("c", "l")}});
  EXPECT_EQ(object->slotCount(), 0u);
}

TEST(SharedObjectHostTest, ObjectsByNameAndStorage) {
  RegisterProtocols();
  auto host = createSharedObjectHost(Url(""));
  auto sink = std::make_shared<RecordingSoSink>();
  auto a0 = host->CreateSharedObject("a", INetConnection::kStorageType_NonPersistent, sink, false, nullptr);
  auto a1 = host->CreateSharedObject("a", INetConnection::kStorageType_Persistent, sink, false, nullptr);
  auto b0 = host->CreateSharedObject("b", INetConnection::kStorageType_NonPersistent, sink, false, nullptr);
  ASSERT_TRUE(a0 && a1 && b0);
  EXPECT_NE(a0, a1);
  EXPECT_EQ(host->CreateSharedObject("a", INetConnection::kStorageType_NonPersistent, sink, false, nullptr), nullptr);
  EXPECT_EQ(host->CreateSharedObject("c", INetConnection::kStorageType_NonPersistent, sink, true, nullptr), nullptr);
  EXPECT_EQ(host->GetSharedObject("a", INetConnection::kStorageType_Persistent), a1);
  EXPECT_EQ(host->GetSharedObjects(), (std::vector<std::shared_ptr<ISharedObject>>{a0, a1, b0}));

  // The registry does not own its objects.
  b0.reset();
  EXPECT_EQ(host->GetSharedObject("b", INetConnection::kStorageType_NonPersistent), nullptr);
  EXPECT_EQ(host->GetSharedObjects().size(), 2u);
  EXPECT_NE(host->CreateSharedObject("b", INetConnection::kStorageType_NonPersistent, sink, false, nullptr), nullptr);

  EXPECT_TRUE(host->DestroySharedObject(a0));
  EXPECT_FALSE(host->DestroySharedObject(a0));

  std::shared_ptr<IChannel> channel = std::make_shared<FakeChannel>();
  std::shared_ptr<IChannel> other = std::make_shared<FakeChannel>();
  host->NotifySOConnection(a1, channel);
  host->NotifySOConnection(a1, channel);
  EXPECT_EQ(host->GetSharedObjectList(channel).size(), 2u);
  EXPECT_TRUE(host->GetSharedObjectList(other).empty());
  host->NotifySODisconnection(other);
  host->NotifySODisconnection(channel);
  EXPECT_TRUE(host->GetSharedObjectList(channel).empty());
}

}  // namespace
}  // namespace conntest
