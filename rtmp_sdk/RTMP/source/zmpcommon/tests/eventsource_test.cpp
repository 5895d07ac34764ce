#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testutil.h"
#include "zmpcommon/propertysheet.h"

using namespace zmp;

namespace {

using zmptest::AssertionMessage;

// Everything every observer hears, in order, as "<observer>:<registration name>:<event id>".
using Journal = std::vector<std::string>;

class RecordingObserver : public IEventObserver, public std::enable_shared_from_this<RecordingObserver> {
 public:
  RecordingObserver(std::string label, Journal& journal) : m_Label(std::move(label)), m_Journal(journal) {}

  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }

  void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) override {
    m_Journal.push_back(m_Label + ":" + name + ":" + std::to_string(static_cast<unsigned>(id)));
    sheets.push_back(sheet);
    if (onNotify) onNotify();
  }

  std::vector<std::shared_ptr<IPropertySheet>> sheets;
  std::function<void()> onNotify;

 private:
  std::string m_Label;
  Journal& m_Journal;
};

// An observer that cannot hand out a shared pointer of itself.
class RootlessObserver : public IEventObserver {
 public:
  void NotifyEvent(EEventId, std::string, std::shared_ptr<IPropertySheet>) override { ++calls; }
  int calls = 0;
};

class Source : public EventSourceImpl {
 public:
  using EventSourceImpl::FireEvent;
};

class EventSourceTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingObserver> Observer(const std::string& label) {
    return std::make_shared<RecordingObserver>(label, journal);
  }

  Journal journal;
  std::shared_ptr<Source> source = std::make_shared<Source>();
};

TEST_F(EventSourceTest, FiringWithoutObserversDoesNothing) {
  source->FireEvent(EEventId::kEventId_ConnectionLost, nullptr);
  auto a = Observer("a");
  setObserver(source, a, "lost", EEventId::kEventId_ConnectionLost);
  source->FireEvent(EEventId::kEventId_Connected, nullptr);
  EXPECT_TRUE(journal.empty());
}

TEST_F(EventSourceTest, SpecificObserversHearAnEventBeforeThoseOfAllEvents) {
  auto a = Observer("a");
  auto b = Observer("b");
  setObserver(source, a, "every", EEventId::kEventId_All);
  setObserver(source, b, "first", EEventId::kEventId_ConnectionLost);
  setObserver(source, a, "lost", EEventId::kEventId_ConnectionLost);
  setObserver(source, b, "second", EEventId::kEventId_ConnectionLost);

  auto sheet = createPropertySheet();
  source->FireEvent(EEventId::kEventId_ConnectionLost, sheet);
  EXPECT_EQ(journal, (Journal{"b:first:8", "a:lost:8", "b:second:8", "a:every:8"}));
  // Every delivery carries the same sheet object.
  ASSERT_EQ(a->sheets.size(), 2u);
  EXPECT_EQ(a->sheets[0], sheet);
  EXPECT_EQ(a->sheets[1], sheet);
  EXPECT_EQ(b->sheets[1], sheet);

  journal.clear();
  source->FireEvent(EEventId::kEventId_DataReady, nullptr);
  EXPECT_EQ(journal, (Journal{"a:every:0"}));
  EXPECT_EQ(a->sheets.back(), nullptr);
}

TEST_F(EventSourceTest, ObserversAreHeldWeaklyAndDeadOnesSkipped) {
  auto a = Observer("a");
  auto b = Observer("b");
  std::weak_ptr<RecordingObserver> watch = a;
  setObserver(source, a, "x", EEventId::kEventId_Connected);
  setObserver(source, b, "y", EEventId::kEventId_Connected);
  a.reset();
  EXPECT_TRUE(watch.expired());
  source->FireEvent(EEventId::kEventId_Connected, nullptr);
  EXPECT_EQ(journal, (Journal{"b:y:1"}));

  // The dead entry stays in front, and unregistering skips it to remove b's.
  removeObserver(source, b, EEventId::kEventId_Connected);
  journal.clear();
  source->FireEvent(EEventId::kEventId_Connected, nullptr);
  EXPECT_TRUE(journal.empty());
}

TEST_F(EventSourceTest, UnregisterRemovesOnlyTheFirstRegistration) {
  auto a = Observer("a");
  auto b = Observer("b");
  setObserver(source, a, "one", EEventId::kEventId_AckSent);
  setObserver(source, b, "mid", EEventId::kEventId_AckSent);
  setObserver(source, a, "two", EEventId::kEventId_AckSent);
  removeObserver(source, a, EEventId::kEventId_AckSent);
  removeObserver(source, a, EEventId::kEventId_PingTimeout);  // no list: nothing happens
  source->FireEvent(EEventId::kEventId_AckSent, nullptr);
  EXPECT_EQ(journal, (Journal{"b:mid:3001", "a:two:3001"}));
}

TEST_F(EventSourceTest, PlainPointerRegistrationUsesTheObserversOwnPointer) {
  auto a = Observer("a");
  setObserver(source.get(), a.get(), "self", EEventId::kEventId_SetWindowSize);
  RootlessObserver rootless;
  setObserver(source.get(), &rootless, "none", EEventId::kEventId_SetWindowSize);
  // Neither side converting: nothing registered, nothing reported.
  auto other = createPropertySheet();
  setObserver(other.get(), a.get(), "none", EEventId::kEventId_SetWindowSize);
  source->FireEvent(EEventId::kEventId_SetWindowSize, nullptr);
  EXPECT_EQ(journal, (Journal{"a:self:1002"}));
  EXPECT_EQ(rootless.calls, 0);
}

TEST_F(EventSourceTest, ObserversMayChangeTheirRegistrationWhileNotified) {
  auto a = Observer("a");
  auto b = Observer("b");
  a->onNotify = [&] {
    removeObserver(source, a, EEventId::kEventId_Connected);
    setObserver(source, a, "again", EEventId::kEventId_Connected);
  };
  setObserver(source, a, "first", EEventId::kEventId_Connected);
  setObserver(source, b, "b", EEventId::kEventId_Connected);
  source->FireEvent(EEventId::kEventId_Connected, nullptr);
  EXPECT_EQ(journal, (Journal{"a:first:1", "b:b:1"}));
  a->onNotify = nullptr;
  journal.clear();
  source->FireEvent(EEventId::kEventId_Connected, nullptr);
  EXPECT_EQ(journal, (Journal{"b:b:1", "a:again:1"}));
}

TEST(EventStringTest, NamesForLogLines) {
  struct Case {
    unsigned id;
    const char* text;
  };
  const Case cases[] = {
      {0, "DataReady"},          {3, "ProtocolHandshakeDone"},
      {1000, "ChangeOutChunkSize"}, {1006, "SetPeerDownStreamBandwidth"},
      {1009, "SendAbortMessage"}, {2004, "SendUserControlSetBufferLength"},
      {2005, "SendUserControlPingRequest"}, {3000, "WindowsAckReceived"},
      {3003, "ReceivedPingResponse"}, {3005, "DiscardStream"},
      {1, "Undefined"},          {2, "Undefined"},
      {4, "Undefined"},          {8, "Undefined"},
      {3004, "Undefined"},       {5000, "Undefined"},
      {10000, "Undefined"},      {12345, "Undefined"},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetEventString(static_cast<EEventId>(c.id)), c.text) << c.id;
}

using EventSourceDeathTest = EventSourceTest;

TEST_F(EventSourceDeathTest, ProgrammingErrorsStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto a = Observer("a");
  EXPECT_DEATH(source->FireEvent(EEventId::kEventId_All, nullptr),
               AssertionMessage("eventId != EEventId::kEventId_All"));
  const std::string missing = AssertionMessage("!\"Don't have either an Observer or a source\"");
  EXPECT_DEATH(setObserver(std::shared_ptr<Source>(), a, "x", EEventId::kEventId_Connected), missing);
  EXPECT_DEATH(setObserver(source, std::shared_ptr<RecordingObserver>(), "x", EEventId::kEventId_Connected),
               missing);
  EXPECT_DEATH(removeObserver(createPropertySheet(), a, EEventId::kEventId_Connected), missing);
}

}  // namespace
