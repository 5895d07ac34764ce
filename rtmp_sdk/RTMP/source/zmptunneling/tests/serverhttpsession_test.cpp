#include "zmptunneling/serverhttpsession.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>

#include "zmpcommon/platform.h"
#include "zmpnetworkio/testing/doubles.h"
#include "zmptunneling/httpconnectionlistener.h"
#include "zmptunneling/httppacketbuilder.h"
#include "zmptunneling/httpsessionfactory.h"
#include "zmptunneling/sessionmanager.h"

using namespace zmp;

namespace {

using namespace netiotest;

// The connection side of one request: when the server session asks (DataReady), it fetches
// the answer and keeps it.
class AnsweringConnection : public StubHttpSession,
                            public IEventObserver,
                            public std::enable_shared_from_this<AnsweringConnection> {
 public:
  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }
  void NotifyEvent(EEventId id, std::string, std::shared_ptr<IPropertySheet> sheet) override {
    if (id != EEventId::kEventId_DataReady) return;
    auto session = getPropertyValue<std::shared_ptr<IHttpSession>>(sheet, EPropertyId::kPropertyId_HttpSession);
    auto answer = std::dynamic_pointer_cast<IBytesPump>(session)->FetchBytes();
    {
      std::lock_guard lock(mutex);
      if (answer) answers.push_back(Text(answer));
    }
    changed.notify_all();
  }
  std::vector<std::string> Answers() {
    std::lock_guard lock(mutex);
    return answers;
  }
  bool WaitForAnswers(std::size_t count, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return answers.size() >= count; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> answers;
};

struct Server {
  Server() {
    session = std::dynamic_pointer_cast<ServerHttpSession>(createHttpSession(IHttpSession::kHttpSessionType_Server));
    session->SetBytesPump(&rtmpPump);
    session->SetBytesSink(&rtmpSink);
  }
  std::shared_ptr<IPropertySheet> Request(HttpCommand command, unsigned sequence, const std::string& data = {}) {
    auto request = createPropertySheet();
    setPropertyValue(request, EPropertyId::kPropertyId_HttpCommand, command);
    setPropertyValue(request, EPropertyId::kPropertyId_SequenceNumber, sequence);
    setPropertyValue(request, EPropertyId::kPropertyId_ReceiveTime, Platform::GetTime());
    setPropertyValue(request, EPropertyId::kPropertyId_ConnectionSession,
                     std::static_pointer_cast<IHttpSession>(connection));
    if (!data.empty()) setPropertyValue(request, EPropertyId::kPropertyId_Data, Bytes(data));
    return request;
  }
  void Receive(const std::shared_ptr<IPropertySheet>& request) {
    session->NotifyEvent(EEventId::kEventId_HttpRequestReceived, "", request);
  }
  // Parsed answer bodies, in order.
  std::vector<std::string> Bodies() {
    auto builder = createHttpPacketBuilder();
    for (const auto& answer : connection->Answers()) builder->Construct(Bytes(answer), kHttpPacketType_Response);
    std::vector<std::string> bodies;
    while (auto packet = builder->GetHttpPacket()) {
      bodies.push_back(Text(getPropertyValue<std::shared_ptr<IByteBuffer>>(packet, EPropertyId::kPropertyId_Data)));
    }
    return bodies;
  }

  QueuePump rtmpPump;
  CollectingSink rtmpSink;
  std::shared_ptr<AnsweringConnection> connection = std::make_shared<AnsweringConnection>();
  std::shared_ptr<ServerHttpSession> session;
};

TEST(ServerHttpSession, IdleBackOffSeries) {
  Server server;
  std::string bytes;
  for (unsigned i = 0; i < 10; ++i) server.Receive(server.Request(kHttpCommand_Idle, i));
  for (const auto& body : server.Bodies()) bytes += body;
  EXPECT_EQ(bytes, "\x01\x01\x01\x01\x01\x03\x05\x09\x11\x21");

  // A send answer with data starts the series again.
  server.rtmpPump.Push(Bytes("rtmp"));
  server.Receive(server.Request(kHttpCommand_Send, 10, "in"));
  server.session->NotifyEvent(EEventId::kEventId_DataReady, "", nullptr);
  server.Receive(server.Request(kHttpCommand_Idle, 11));
  const auto bodies = server.Bodies();
  ASSERT_EQ(bodies.size(), 12u);
  EXPECT_EQ(bodies[10], "\x01rtmp");
  EXPECT_EQ(bodies[11], "\x01");
  EXPECT_EQ(server.rtmpSink.Received(), "in");
}

TEST(ServerHttpSession, BackOffValues) {
  const std::pair<int, unsigned> values[] = {{1, 0}, {5, 0}, {6, 2}, {10, 32}, {21, 32}, {22, 32}, {1000, 32}};
  for (const auto& [n, backoff] : values) EXPECT_EQ(ServerHttpSession::IdleBackoff(n), backoff) << n;
}

TEST(ServerHttpSession, OldestSequenceNumberIsAnsweredFirst) {
  Server server;
  // No connection session to answer them yet: all three stay pending.
  for (unsigned sequence : {9u, 2u, 4u}) {
    auto request = server.Request(kHttpCommand_Idle, sequence);
    setPropertyValue(request, EPropertyId::kPropertyId_ContentType, "seq-" + std::to_string(sequence));
    request->SetValue(EPropertyId::kPropertyId_ConnectionSession, std::shared_ptr<IInterface>());
    server.Receive(request);
  }
  EXPECT_EQ(server.session->PendingRequests(), 3u);
  std::vector<std::string> order;
  for (int i = 0; i < 3; ++i) {
    // The answer echoes its request's Content-Type.
    const std::string answer = Text(server.session->FetchBytes());
    const auto at = answer.find("Content-Type: ") + 14;
    order.push_back(answer.substr(at, answer.find("\r\n", at) - at));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"seq-2", "seq-4", "seq-9"}));
  EXPECT_EQ(server.session->PendingRequests(), 0u);
}

TEST(ServerHttpSession, TimeoutThreadAnswersWaitingRequests) {
  Server server;
  auto request = server.Request(kHttpCommand_Send, 0, "x");
  server.Receive(request);  // the stack has nothing: no answer yet
  EXPECT_TRUE(server.connection->WaitForAnswers(1));
  EXPECT_EQ(server.Bodies(), (std::vector<std::string>{"\x01"}));
}

TEST(ServerHttpSession, CloseAnswersZeroAndLeavesTheManager) {
  auto listener = std::make_shared<HttpConnectionListener>(EListenerType::kListenerType_Default);
  auto events = std::make_shared<EventRecorder>();
  setObserver(listener, events, "HTTPCONNECTION_LISTENER", EEventId::kEventId_All);
  auto session = listener->SessionManager()->AddNewHttpSession();
  const std::string id = session->GetSessionID();
  auto created = createPropertySheet();
  setPropertyValue(created, EPropertyId::kPropertyId_HttpSession, session);
  listener->NotifyEvent(EEventId::kEventId_HttpSessionCreated, "", created);
  EXPECT_EQ(events->Count(EEventId::kEventId_NewConnection), 1u);

  Server server;
  server.session = std::dynamic_pointer_cast<ServerHttpSession>(session);
  auto lost = std::make_shared<EventRecorder>();
  setObserver(server.session, lost, "", EEventId::kEventId_ConnectionLost);
  server.Receive(server.Request(kHttpCommand_Close, 0));
  EXPECT_EQ(server.Bodies(), (std::vector<std::string>{std::string(1, '\0')}));
  EXPECT_EQ(lost->Count(EEventId::kEventId_ConnectionLost), 1u);
  EXPECT_EQ(listener->SessionManager()->GetHttpSession(id), nullptr);
}

TEST(SessionManager, IdsAreDistinctAndSlashFree) {
  auto manager = createSessionManager();
  std::set<std::string> ids;
  for (int i = 0; i < 300; ++i) {
    const std::string id = manager->AddNewHttpSession()->GetSessionID();
    EXPECT_EQ(id.size(), SessionManager::kIdLength);
    EXPECT_EQ(id.find('/'), std::string::npos);
    EXPECT_EQ(id.find_first_not_of(SessionManager::modifiedAlphabet), std::string::npos);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 300u);
  const std::string first = *ids.begin();
  EXPECT_NE(manager->GetHttpSession(first), nullptr);
  EXPECT_EQ(manager->RemoveHttpSession(first), 1u);
  EXPECT_EQ(manager->RemoveHttpSession(first), 0u);
  EXPECT_EQ(manager->GetHttpSession("unknown"), nullptr);
}

TEST(SessionManager, EncodeSpecialPacksTopBitsFirst) {
  const std::array<std::uint8_t, 12> bytes = {0xFF, 0x00, 0x41, 0, 0, 0, 0, 0, 0, 0x3F, 0x3F, 0x3F};
  // Group 1: top bits 3,0,1 -> index 49 ('x'); low bits 63 ('-'), 0 ('A'), 1 ('B').
  EXPECT_EQ(SessionManager::EncodeSpecial(bytes).substr(0, 4), "x-AB");
  EXPECT_EQ(SessionManager::EncodeSpecial(bytes).substr(12, 4), "A---");
}

TEST(ServerHttpSessionDeathTest, AddNetworkIOIsNotSupported) {
  auto session = createHttpSession(IHttpSession::kHttpSessionType_Server);
  EXPECT_DEATH(session->AddNetworkIO(nullptr), "Not Supported");
}

}  // namespace
