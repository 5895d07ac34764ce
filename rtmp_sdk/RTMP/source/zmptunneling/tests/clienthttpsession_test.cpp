#include "zmptunneling/clienthttpsession.h"

#include <gtest/gtest.h>

#include <future>

#include "zmpcommon/exception.h"
#include "zmpnetworkio/testing/doubles.h"
#include "zmptunneling/httpsessionfactory.h"

using namespace zmp;

namespace {

using namespace netiotest;

// The transport under the session: records what the session sets and how often it is asked
// to write; the test plays its reader and writer by calling PushBytes and FetchBytes.
class FakeNetworkIO : public INetworkIO,
                      public IEventObserver,
                      public EventSourceImpl,
                      public std::enable_shared_from_this<FakeNetworkIO> {
 public:
  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }
  void SetBytesPump(IBytesPump* pump) override { this->pump = pump; }
  void SetBytesSink(IBytesSink* sink) override { this->sink = sink; }
  bool Connect(const std::string&, int, const std::string&, const std::string&, std::string, int, bool) override {
    return true;
  }
  void Disconnect(bool) override {}
  bool SetOutputBufferSize(unsigned, EWriteBufferType) override { return true; }
  unsigned GetOutputBufferSize(EWriteBufferType) const override { return 0; }
  bool SetSendTimeout(std::chrono::milliseconds) override { return true; }
  bool SetKeepAliveTimeout(std::chrono::milliseconds) override { return true; }
  void NotifyEvent(EEventId id, std::string, std::shared_ptr<IPropertySheet>) override {
    if (id == EEventId::kEventId_DataReady) ++dataReady;
  }

  IBytesPump* pump = nullptr;
  IBytesSink* sink = nullptr;
  std::atomic<int> dataReady{0};
};

std::string Response(const std::string& body, const std::string& status = "200") {
  return "HTTP/1.1 " + status + " OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Tunnel {
  Tunnel() {
    session = std::dynamic_pointer_cast<ClientHttpSession>(createHttpSession(IHttpSession::kHttpSessionType_Client));
    session->AddNetworkIO(io);
    session->SetBytesSink(&rtmpSink);
    session->SetBytesPump(&rtmpPump);
    setObserver(session, events, "HTTP_SESSION", EEventId::kEventId_All);
  }
  // Runs the open exchange; the session id becomes `id`.
  void Open(const std::string& id = "abc") {
    io->FireEvent(EEventId::kEventId_Connected, createPropertySheet());
    Text(session->FetchBytes());
    session->PushBytes(Bytes(Response(id + "\n")));
  }
  std::string Fetch() { return Text(session->FetchBytes()); }

  std::shared_ptr<FakeNetworkIO> io = std::make_shared<FakeNetworkIO>();
  QueuePump rtmpPump;
  CollectingSink rtmpSink;
  std::shared_ptr<EventRecorder> events = std::make_shared<EventRecorder>();
  std::shared_ptr<ClientHttpSession> session;
};

TEST(ClientHttpSession, AddNetworkIOMakesItSinkPumpAndObserver) {
  Tunnel tunnel;
  EXPECT_EQ(tunnel.io->sink, tunnel.session.get());
  EXPECT_EQ(tunnel.io->pump, tunnel.session.get());
  tunnel.session->NotifyEvent(EEventId::kEventId_DataReady, "", nullptr);
  EXPECT_EQ(tunnel.io->dataReady.load(), 1);
}

TEST(ClientHttpSession, OpenExchange) {
  Tunnel tunnel;
  tunnel.io->FireEvent(EEventId::kEventId_Connected, createPropertySheet());
  // The transport's Connected asks for the open request; the stack hears nothing yet.
  EXPECT_EQ(tunnel.io->dataReady.load(), 1);
  EXPECT_EQ(tunnel.events->Count(EEventId::kEventId_Connected), 0u);
  EXPECT_EQ(tunnel.Fetch(),
            std::string("POST /open/1 HTTP/1.1\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n"
                        "User-Agent: Drosck_Zorvel\r\nContent-Length: 1\r\n\r\n") +
                std::string(1, '\0'));
  EXPECT_EQ(tunnel.Fetch(), "");  // nothing more until the answer
  tunnel.session->PushBytes(Bytes(Response("abc\n")));
  EXPECT_EQ(tunnel.session->GetSessionID(), "abc");
  EXPECT_EQ(tunnel.events->Count(EEventId::kEventId_Connected), 1u);
  EXPECT_EQ(tunnel.session->State(), ClientHttpSession::kOpen);
}

TEST(ClientHttpSession, RequestsCarrySequenceNumbersAndBatchThePendingOutput) {
  Tunnel tunnel;
  tunnel.Open();
  tunnel.rtmpPump.Push(Bytes("one"));
  tunnel.rtmpPump.Push(Bytes("two"));
  tunnel.rtmpPump.Push(Bytes("three"));
  EXPECT_EQ(tunnel.Fetch(),
            "POST /send/abc/0 HTTP/1.1\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n"
            "User-Agent: Drosck_Zorvel\r\nContent-Length: 11\r\n\r\nonetwothree");
  EXPECT_EQ(tunnel.Fetch(), "");  // no output, no idle due

  // The idle thread asks for a poll once the first idle/send answer has come.
  const auto asked = tunnel.events->Count(EEventId::kEventId_DataReady);
  tunnel.session->PushBytes(Bytes(Response("\x01")));
  ASSERT_TRUE(tunnel.events->WaitFor(EEventId::kEventId_DataReady, asked + 1));
  const std::string idle = tunnel.Fetch();
  EXPECT_EQ(idle.substr(0, idle.find("\r\n")), "POST /idle/abc/1 HTTP/1.1");

  auto closing = std::async(std::launch::async, [&] { tunnel.session->Close(); });
  // The close asks its transport to write (DataReady), as a poll that falls due does; the
  // test plays the writer and fetches at each ask until the close request comes.
  std::string close;
  for (;;) {
    const auto asked = tunnel.events->Count(EEventId::kEventId_DataReady);
    close = tunnel.Fetch();
    if (close.rfind("POST /idle/", 0) == 0) close.clear();  // a poll that was already due
    if (!close.empty() || !tunnel.events->WaitFor(EEventId::kEventId_DataReady, asked + 1)) break;
  }
  // Sequence 2, or later when a poll fell due meanwhile.
  EXPECT_EQ(close.substr(0, 16), "POST /close/abc/");
  EXPECT_GE(std::stoi(close.substr(16)), 2);
  EXPECT_NE(close.find("Content-Type: application/x-zcs\r\n"), std::string::npos);
  tunnel.session->PushBytes(Bytes(Response(std::string(1, '\0'))));
  EXPECT_EQ(closing.wait_for(1500ms), std::future_status::ready);
}

TEST(ClientHttpSession, PollingByteSetsIntervalAndTheRestGoesToTheStack) {
  struct Case {
    std::string body;
    int interval;
    std::string delivered;
  };
  const Case cases[] = {
      {"\x21", 512, ""},
      {std::string("\x01") + Pattern(100), 0, Pattern(100)},
      {"\x03xy", 32, "xy"},
      {"\x11", 256, ""},
  };
  for (const auto& c : cases) {
    Tunnel tunnel;
    tunnel.Open();
    tunnel.session->PushBytes(Bytes(Response(c.body)));
    EXPECT_EQ(tunnel.session->PollingIntervalMs(), c.interval);
    EXPECT_EQ(tunnel.rtmpSink.Received(), c.delivered);
  }
  const std::pair<std::uint8_t, int> bytes[] = {{0x01, 0}, {0x03, 32}, {0x05, 64}, {0x09, 128}, {0x11, 256}, {0x21, 512}};
  for (const auto& [byte, interval] : bytes) EXPECT_EQ(ClientHttpSession::PollingInterval(byte), interval);
}

TEST(ClientHttpSession, ResponsesSplitAndCoalescedAreAllHandled) {
  Tunnel tunnel;
  tunnel.Open();
  const std::string stream = Response("\x01" "first") + Response("\x01" "second") + Response("\x01" "third");
  for (std::size_t at = 0; at < stream.size(); at += 7) tunnel.session->PushBytes(Bytes(stream.substr(at, 7)));
  EXPECT_EQ(tunnel.rtmpSink.Received(), "firstsecondthird");
}

TEST(ClientHttpSession, IdlePollsOnEveryTickWithIntervalZero) {
  Tunnel tunnel;
  tunnel.Open();
  const auto asked = tunnel.events->Count(EEventId::kEventId_DataReady);
  tunnel.session->PushBytes(Bytes(Response("\x01")));
  // Several ticks without answers: each one repeats the poll.
  ASSERT_TRUE(tunnel.events->WaitFor(EEventId::kEventId_DataReady, asked + 3, 3s));
  EXPECT_EQ(tunnel.Fetch().substr(0, 16), "POST /idle/abc/0");
}

TEST(ClientHttpSession, RefusedResponses) {
  struct Case {
    const char* what;
    std::string bytes;
    bool opened;
  };
  const Case cases[] = {
      {"error status during open", Response("Internal error", "500"), false},
      {"error status while open", Response("\x01payload", "500"), true},
      {"session id with a slash", Response("a/b\n"), false},
      {"empty session id", Response("\n"), false},
      {"session id with controls", Response("ab\r\nX: y\n"), false},
      {"no Content-Length", "HTTP/1.1 200 OK\r\n\r\n\x01", true},
  };
  for (const auto& c : cases) {
    Tunnel tunnel;
    if (c.opened) {
      tunnel.Open();
    } else {
      tunnel.io->FireEvent(EEventId::kEventId_Connected, createPropertySheet());
      tunnel.Fetch();
    }
    EXPECT_THROW(tunnel.session->PushBytes(Bytes(c.bytes)), Exception) << c.what;
    EXPECT_EQ(tunnel.rtmpSink.Received(), "") << c.what;
  }
}

TEST(ClientHttpSession, CloseTimes) {
  {
    Tunnel never;
    // Never opened, it has no answer to wait for: it returns long before the close wait.
    auto closing = std::async(std::launch::async, [&] { never.session->Close(); });
    EXPECT_EQ(closing.wait_for(ClientHttpSession::kCloseWait / 2), std::future_status::ready);
    EXPECT_EQ(never.Fetch().substr(0, 17), "POST /open/1 HTTP");  // still only the open request
  }
  {
    Tunnel unanswered;
    unanswered.Open();
    const auto start = std::chrono::steady_clock::now();
    unanswered.session->Close();
    EXPECT_GE(std::chrono::steady_clock::now() - start, ClientHttpSession::kCloseWait);
  }
}

TEST(ClientHttpSession, TransportEventsArePassedOn) {
  Tunnel tunnel;
  auto failed = createPropertySheet();
  setPropertyValue(failed, EPropertyId::kPropertyId_HostName, std::string("h"));
  tunnel.io->FireEvent(EEventId::kEventId_ConnectFailed, failed);
  tunnel.io->FireEvent(EEventId::kEventId_ConnectionLost, createPropertySheet());
  EXPECT_EQ(tunnel.events->LastSheet(EEventId::kEventId_ConnectFailed), failed);
  EXPECT_EQ(tunnel.events->Count(EEventId::kEventId_ConnectionLost), 1u);
}

TEST(HttpSessionFactory, UnknownTypeThrows32) {
  try {
    createHttpSession(static_cast<IHttpSession::EHttpSessionType>(5));
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.code(), kExceptionCode_UnknownSessionType);
  }
}

}  // namespace
