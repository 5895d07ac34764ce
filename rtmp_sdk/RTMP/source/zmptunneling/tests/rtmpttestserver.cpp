#include "rtmpttestserver.h"

#include <deque>
#include <thread>

#include "zmpcommon/exception.h"
#include "zmpnetworkio/ibytes.h"
#include "zmpnetworkio/testing/doubles.h"
#include "zmptunneling/httppacketbuilder.h"
#include "zmptunneling/httpwrapper.h"

using namespace zmp;

namespace netiotest {

using quenth::testpeers::LoopbackSocket;

namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

}  // namespace

// Writes the answers of the server sessions to one accepted socket.
class RtmptTestServer::ConnectionSide : public StubHttpSession,
                                        public IEventObserver,
                                        public std::enable_shared_from_this<ConnectionSide> {
 public:
  explicit ConnectionSide(LoopbackSocket* socket) : m_Socket(socket) {}
  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }

  void NotifyEvent(EEventId id, std::string, std::shared_ptr<IPropertySheet> sheet) override {
    if (id != EEventId::kEventId_DataReady || !hasPropertyValue(sheet, EPropertyId::kPropertyId_HttpSession)) return;
    auto session = getPropertyValue<std::shared_ptr<IHttpSession>>(sheet, EPropertyId::kPropertyId_HttpSession);
    auto pump = std::dynamic_pointer_cast<IBytesPump>(session);
    if (auto answer = pump ? pump->FetchBytes() : nullptr) Write(Text(answer));
  }
  void Write(const std::string& bytes) {
    std::lock_guard lock(m_Mutex);
    if (m_Socket) m_Socket->SendAll(bytes, std::chrono::seconds(5));
  }
  // The socket goes with the end of Serve; late answers are dropped.
  void Detach() {
    std::lock_guard lock(m_Mutex);
    m_Socket = nullptr;
  }

 private:
  std::mutex m_Mutex;
  LoopbackSocket* m_Socket;
};

// The RTMP stack of one server session: sends back what it receives.
class RtmptTestServer::EchoStack : public IBytesSink, public IBytesPump {
 public:
  explicit EchoStack(std::weak_ptr<IHttpSession> session) : m_Session(std::move(session)) {}
  void PushBytes(std::shared_ptr<IByteBuffer> bytes) override {
    {
      std::lock_guard lock(m_Mutex);
      m_Queue.push_back(bytes->IsRawByteBuffer() ? bytes : bytes->clone());
    }
    if (auto observer = std::dynamic_pointer_cast<IEventObserver>(m_Session.lock())) {
      observer->NotifyEvent(EEventId::kEventId_DataReady, "", nullptr);
    }
  }
  std::shared_ptr<IByteBuffer> FetchBytes() override {
    std::lock_guard lock(m_Mutex);
    if (m_Queue.empty()) return {};
    auto next = std::move(m_Queue.front());
    m_Queue.pop_front();
    return next;
  }

 private:
  std::weak_ptr<IHttpSession> m_Session;
  std::mutex m_Mutex;
  std::deque<std::shared_ptr<IByteBuffer>> m_Queue;
};

RtmptTestServer::RtmptTestServer()
    : m_Listener(std::make_shared<HttpConnectionListener>(EListenerType::kListenerType_Default)) {}

RtmptTestServer::~RtmptTestServer() { Stop(); }

std::vector<std::string> RtmptTestServer::RequestLines() const {
  std::lock_guard lock(m_Mutex);
  return m_RequestLines;
}

bool RtmptTestServer::WaitForRequests(const std::string& prefix, std::size_t count,
                                      std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_Mutex);
  return m_RequestArrived.wait_for(lock, timeout, [&] {
    std::size_t n = 0;
    for (const auto& line : m_RequestLines) n += line.rfind(prefix, 0) == 0;
    return n >= count;
  });
}

std::size_t RtmptTestServer::Sessions() const {
  std::lock_guard lock(m_Mutex);
  return m_Stacks.size();
}

void RtmptTestServer::Serve(LoopbackSocket& connection) {
  auto side = std::make_shared<ConnectionSide>(&connection);
  auto builder = createHttpPacketBuilder();
  std::string bytes;
  while (!Stopping()) {
    bytes.clear();
    const auto status = connection.Read(bytes, std::chrono::milliseconds(50));
    if (status == LoopbackSocket::ReadStatus::kClosed) break;
    if (bytes.empty()) continue;
    {
      std::lock_guard lock(m_Mutex);
      // Request lines, for the tests that check what went over the wire.
      for (std::size_t at = bytes.find("POST /"); at != std::string::npos; at = bytes.find("POST /", at + 1)) {
        m_RequestLines.push_back(FirstLine(bytes.substr(at)));
      }
    }
    m_RequestArrived.notify_all();
    try {
      builder->Construct(Bytes(bytes), kHttpPacketType_Request);
    } catch (const Exception&) {
      side->Write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
      break;
    }
    while (auto request = builder->GetHttpPacket()) {
      const auto command = getPropertyValue<unsigned>(request, EPropertyId::kPropertyId_HttpCommand);
      if (command == kHttpCommand_Open) {
        auto session = m_Listener->SessionManager()->AddNewHttpSession();
        auto stack = std::make_shared<EchoStack>(session);
        session->SetBytesSink(stack.get());
        session->SetBytesPump(stack.get());
        {
          std::lock_guard lock(m_Mutex);
          m_Stacks.push_back(stack);
        }
        auto answer = createPropertySheet();
        setPropertyValue(answer, EPropertyId::kPropertyId_HttpVersion, kHttpVer_1_1);
        setPropertyValue(answer, EPropertyId::kPropertyId_HttpCommand, kHttpCommand_Open);
        setPropertyValue(answer, EPropertyId::kPropertyId_StatusCode, std::string("200"));
        setPropertyValue(answer, EPropertyId::kPropertyId_SessionId, session->GetSessionID());
        side->Write(Text(NsZmpTunneling::NsHttp::CreateResponse(answer)));
        auto created = createPropertySheet();
        setPropertyValue(created, EPropertyId::kPropertyId_HttpSession, session);
        m_Listener->NotifyEvent(EEventId::kEventId_HttpSessionCreated, "", created);
        auto queued = createPropertySheet();
        setPropertyValue(queued, EPropertyId::kPropertyId_ConnectionSession, std::static_pointer_cast<IHttpSession>(side));
        m_Listener->NotifyEvent(EEventId::kEventId_HttpRequestQueued, "", queued);
        continue;
      }
      auto session = m_Listener->SessionManager()->GetHttpSession(
          getPropertyValue<std::string>(request, EPropertyId::kPropertyId_SessionId));
      auto observer = std::dynamic_pointer_cast<IEventObserver>(session);
      if (!observer) {
        side->Write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        continue;
      }
      setPropertyValue(request, EPropertyId::kPropertyId_ConnectionSession, std::static_pointer_cast<IHttpSession>(side));
      observer->NotifyEvent(EEventId::kEventId_HttpRequestReceived, "", request);
    }
  }
  side->Detach();
}

std::string ScriptedRtmptServer::Response(const std::string& body, const std::string& status) {
  return "HTTP/1.1 " + status + " OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::size_t ScriptedRtmptServer::Requests() const {
  std::lock_guard lock(m_Mutex);
  return m_Requests;
}

void ScriptedRtmptServer::Serve(LoopbackSocket& connection) {
  auto builder = createHttpPacketBuilder();
  std::string bytes;
  while (!Stopping()) {
    bytes.clear();
    const auto status = connection.Read(bytes, std::chrono::milliseconds(50));
    if (status == LoopbackSocket::ReadStatus::kClosed) return;
    if (bytes.empty()) continue;
    try {
      builder->Construct(Bytes(bytes), kHttpPacketType_Request);
    } catch (const Exception&) {
      return;
    }
    while (auto request = builder->GetHttpPacket()) {
      std::size_t index;
      {
        std::lock_guard lock(m_Mutex);
        index = m_Requests++;
      }
      // Past the script: plain answers with nothing to say, and the end of a close.
      const bool close = getPropertyValue<unsigned>(request, EPropertyId::kPropertyId_HttpCommand) == kHttpCommand_Close;
      const ScriptedReply reply = index < m_Replies.size() ? m_Replies[index]
                                                           : ScriptedReply{{Response(close ? std::string(1, '\0') : "\x01")}};
      for (const auto& piece : reply.pieces) {
        if (!connection.SendAll(piece, std::chrono::seconds(5))) return;
      }
      if (reply.closeAfter) return;
    }
  }
}

}  // namespace netiotest
