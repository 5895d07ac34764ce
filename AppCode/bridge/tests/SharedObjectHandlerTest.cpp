// The shared-object handler over recording doubles of the library's connection and shared
// object: the page's "SOFunc" commands and the "SOSync" events the callbacks become.
#include "bridge/RtmpSharedObjectHandler.h"

#include "RoadTestHelpers.h"
#include "SharedObjectDoubles.h"
#include "bridge/RtmpConnectionHandler.h"
#include "bridge/testing/RecordingMeetingConn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zmp;

namespace {

using namespace roadtest;

class SharedObjectHandlerTest : public ::testing::Test {
 protected:
  std::shared_ptr<CSharedObjectHandler> Handler(bool persistent, INetConnection* on = nullptr) {
    return std::make_shared<CSharedObjectHandler>("room", persistent, on ? on : &connection, &handler);
  }
  Json::Value LastEvent() const {
    auto all = page.events();
    return all.empty() ? Json::Value() : all.back();
  }
  bool Command(CSharedObjectHandler& object, const char* method) {
    Json::Value command = ParseJson(R"({"type": "SOFunc", "name": "room"})");
    command["method"] = method;
    return object.handleCommand(std::move(command));
  }

  CFakeConnection connection;
  CRecordingMeetingConn page;
  CRtmpConnectionHandler handler{&page};
};

TEST_F(SharedObjectHandlerTest, InitCreatesTheObjectWithItsStorageAndTheHandlerAsSink) {
  for (bool persistent : {false, true}) {
    auto object = Handler(persistent);
    ASSERT_TRUE(object->init());
    ASSERT_FALSE(connection.created.empty());
    EXPECT_EQ(connection.created.back().name, "room");
    EXPECT_EQ(connection.created.back().storage,
              persistent ? INetConnection::kStorageType_Persistent : INetConnection::kStorageType_NonPersistent);
    EXPECT_EQ(connection.created.back().sink.lock().get(), object.get());
  }
  connection.nextObject = nullptr;
  EXPECT_FALSE(Handler(false)->init());
  CSharedObjectHandler detached("room", false, nullptr, &handler);
  EXPECT_FALSE(detached.connect());
}

TEST_F(SharedObjectHandlerTest, CommandsConnectAndCloseTheObjectOnly) {
  auto fake = connection.nextObject;
  auto object = Handler(false);
  EXPECT_FALSE(Command(*object, "connect")) << "no shared object before init";
  ASSERT_TRUE(object->init());
  EXPECT_TRUE(Command(*object, "connect"));
  fake->connectAnswer = false;
  EXPECT_FALSE(Command(*object, "connect")) << "the shared object's own answer";
  EXPECT_EQ(fake->connects, 2);
  for (const char* other : {"Connect", "send", "", "close "}) EXPECT_FALSE(Command(*object, other)) << other;
  Json::Value wrongKind = ParseJson(R"({"type": "SOFunc", "name": "room", "method": true})");
  EXPECT_FALSE(object->handleCommand(std::move(wrongKind)));

  // "close" twice: the second only asks the connection to destroy an empty shared object.
  EXPECT_TRUE(Command(*object, "close"));
  EXPECT_TRUE(Command(*object, "close"));
  EXPECT_EQ(fake->closes, 1);
  ASSERT_EQ(connection.destroyed.size(), 2u);
  EXPECT_EQ(connection.destroyed[0].get(), fake.get());
  EXPECT_FALSE(connection.destroyed[1]);
  EXPECT_FALSE(Command(*object, "connect")) << "the shared object is gone";
  EXPECT_TRUE(page.events().empty()) << "commands send no events";
}

TEST_F(SharedObjectHandlerTest, DestroyingTheHandlerClosesItsObject) {
  auto fake = connection.nextObject;
  {
    auto object = Handler(true);
    ASSERT_TRUE(object->init());
  }
  EXPECT_EQ(fake->closes, 1);
  ASSERT_EQ(connection.destroyed.size(), 1u);
  EXPECT_EQ(connection.destroyed[0].get(), fake.get());
}

TEST_F(SharedObjectHandlerTest, StatusAndMessagesBecomeEvents) {
  auto object = Handler(false);
  ASSERT_TRUE(object->init());
  object->onStatus("SharedObject.Ready", "status", "ready", "more");
  EXPECT_EQ(LastEvent(), ParseJson(R"({"type": "SOSync", "method": "onStatus", "name": "room",
      "status": {"code": "SharedObject.Ready", "type": "status", "description": "ready", "details": "more"}})"));
  object->onData("chat", Buffer(Amf0String("hi") + Amf0Bool(true)));
  EXPECT_EQ(LastEvent(), ParseJson(R"({"type": "SOSync", "method": "onData", "name": "room", "cmdString": "chat",
      "params": {"arg_0": "hi", "arg_1": true}})"));
  object->onData("empty", nullptr);
  EXPECT_EQ(LastEvent(), ParseJson(R"({"type": "SOSync", "method": "onData", "name": "room", "cmdString": "empty",
      "params": null})"));
}

TEST_F(SharedObjectHandlerTest, SyncReportsListTheirChangesAndOnlyTheValuesThatExist) {
  auto object = Handler(false);
  ASSERT_TRUE(object->init());
  auto changes = std::make_shared<TSyncInfoList>();
  changes->push_back(std::make_shared<SyncInfo>("change", "topic", Buffer(Amf0String("news"))));
  changes->push_back(std::make_shared<SyncInfo>("delete", "gone", nullptr));
  changes->push_back(std::make_shared<SyncInfo>("success", "mine", Buffer("")));
  changes->push_back(std::make_shared<SyncInfo>("clear", "", nullptr));
  object->onSync(changes);
  EXPECT_EQ(LastEvent(), ParseJson(R"({"type": "SOSync", "method": "onSync", "name": "room", "changeList": [
      {"code": "change", "name": "topic", "oldValue": {"arg_0": "news"}},
      {"code": "delete", "name": "gone"},
      {"code": "success", "name": "mine"},
      {"code": "clear", "name": ""}]})"));
}

TEST_F(SharedObjectHandlerTest, AnEmptySyncListsEveryHeldSlotOfAPersistentObjectOnly) {
  auto fake = connection.nextObject;
  fake->slots["a"] = Buffer(Amf0Number(1));
  fake->slots["b"] = nullptr;
  auto persistent = Handler(true);
  ASSERT_TRUE(persistent->init());
  for (const auto& list : {std::shared_ptr<TSyncInfoList>(), std::make_shared<TSyncInfoList>()}) {
    persistent->onSync(list);
    EXPECT_EQ(LastEvent(), ParseJson(R"({"type": "SOSync", "method": "onSync", "name": "room", "changeList": [
        {"code": "change", "name": "a", "oldValue": {"arg_0": 1.0}},
        {"code": "change", "name": "b"}]})"));
  }
  // A closed persistent object has no slots left to list.
  persistent->close();
  persistent->onSync(std::make_shared<TSyncInfoList>());
  EXPECT_EQ(LastEvent(), ParseJson(R"({"type": "SOSync", "method": "onSync", "name": "room", "changeList": []})"));

  connection.nextObject = std::make_shared<CFakeSharedObject>();
  connection.nextObject->slots["a"] = Buffer(Amf0Number(1));
  auto plain = Handler(false);
  ASSERT_TRUE(plain->init());
  plain->onSync(std::make_shared<TSyncInfoList>());
  EXPECT_EQ(LastEvent(), ParseJson(R"({"type": "SOSync", "method": "onSync", "name": "room"})"));
}

TEST_F(SharedObjectHandlerTest, WithoutAConnectionHandlerCallbacksSendNothing) {
  auto object = std::make_shared<CSharedObjectHandler>("room", true, &connection, nullptr);
  ASSERT_TRUE(object->init());
  object->onStatus("c", "l", "d", "x");
  object->onData("m", nullptr);
  object->onSync(std::make_shared<TSyncInfoList>());
  object->onSync(static_cast<const tagZCSyncInfo*>(nullptr));
  EXPECT_TRUE(page.events().empty());
}

}  // namespace
