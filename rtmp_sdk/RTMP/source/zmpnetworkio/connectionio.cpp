#include "zmpnetworkio/connectionio.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>

#include "zmpcommon/exception.h"
#include "zmpcommon/logger.h"
#include "zmpcommon/zmpassert.h"
#include "zmpnetworkio/proxyanswer.h"

namespace zmp {

std::atomic<std::uint64_t> ConnectionIO::s_SafetyWrites{0};

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll; never negative.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), INT_MAX));
}

// Waits for `events` on `fd` until `deadline`; 0 on time-out, -1 on error, else the revents.
int PollUntil(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int rc = ::poll(&entry, 1, RemainingMs(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return rc;
    return entry.revents;
  }
}

// connect() bounded by `timeout`; the socket is blocking again afterwards. errno tells why
// it failed.
bool ConnectWithTimeout(int fd, const sockaddr* address, socklen_t length,
                        std::chrono::milliseconds timeout) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  bool connected = ::connect(fd, address, length) == 0;
  if (!connected && errno == EINPROGRESS) {
    const int ready = PollUntil(fd, POLLOUT, Clock::now() + timeout);
    int error = 0;
    socklen_t size = sizeof(error);
    if (ready == 0) {
      error = ETIMEDOUT;
    } else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
      error = errno;
    }
    connected = error == 0;
    errno = error;
  }
  const int saved = errno;
  ::fcntl(fd, F_SETFL, flags);
  errno = saved;
  return connected;
}

bool SendAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

struct AddressList {
  addrinfo* head = nullptr;
  ~AddressList() {
    if (head) ::freeaddrinfo(head);
  }
};

// getaddrinfo's error as a number: the system error for EAI_SYSTEM, else its own code.
int ResolveError(int rc) { return rc == EAI_SYSTEM ? errno : rc; }

std::string ResolveFailure(int rc, const std::string& host) {
  if (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL) return "unknown host " + host;
  if (rc == EAI_AGAIN) return "the name " + host + " could not be resolved now";
  return "the name " + host + " could not be resolved: " + (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
}

std::string ConnectFailure(int error) {
  switch (error) {
    case ECONNREFUSED: return "connection refused";
    case ETIMEDOUT: return "no answer from the server (timed out)";
    case ENETUNREACH:
    case EHOSTUNREACH: return "the server cannot be reached";
    default: return std::strerror(error);
  }
}

}  // namespace

void DataSegments::AddDataSegment(void* data, unsigned length) {
  m_Segments.push_back(iovec{data, length});
}

std::size_t DataSegments::TotalLength() const {
  std::size_t total = 0;
  for (const auto& segment : m_Segments) total += segment.iov_len;
  return total;
}

ConnectionIO::ConnectionIO() = default;

ConnectionIO::~ConnectionIO() {
  // The owner should have called Disconnect; stop what still runs rather than leave threads
  // behind on a dead object. A thread that drops the last reference detaches itself.
  if (m_Writer.joinable() || m_WriterAssist.joinable() || m_Reader.joinable()) {
    {
      std::lock_guard lock(m_WriterMutex);
      m_State.store(kClosed);
    }
    m_WriterCondition.notify_all();
    m_AssistCondition.notify_all();
    ShutdownSock();
    for (std::thread* thread : {&m_Writer, &m_WriterAssist, &m_Reader}) {
      if (!thread->joinable()) continue;
      if (thread->get_id() == std::this_thread::get_id()) {
        thread->detach();
      } else {
        thread->join();
      }
    }
  }
  CloseSock();
}

bool ConnectionIO::Connect(const std::string& host, int port, const std::string& bindAddress,
                           const std::string& bindPort, std::string proxyHost, int proxyPort,
                           bool proxyFirst) {
  if (m_State.load() != kIdle) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "Connection attempted again");
    return false;
  }
  m_RemoteHost = host;
  const bool proxyGiven = proxyPort != 0 && !proxyHost.empty();
  if (proxyGiven) {
    m_ProxyHost = std::move(proxyHost);
    m_ProxyPort = proxyPort;
  }

  if (proxyFirst) {
    if (proxyGiven) {
      ZMP_LOG(NsCommon::kLogLevel_Progress, "[ConnectionIO]: Proxy connection");
      if (TryProxyConnect(host, port, bindAddress, bindPort, false)) return true;
    }
    ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Proxy connection failed, trying direct connection ");
    return DirectConnect(host, port, bindAddress, bindPort, false);
  }

  ZMP_LOG(NsCommon::kLogLevel_Progress, "[ConnectionIO]: Direct connection");
  if (DirectConnect(host, port, bindAddress, bindPort, false)) return true;
  if (!proxyGiven) return false;
  ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Direct connection failed trying proxy");
  return TryProxyConnect(host, port, bindAddress, bindPort, false);
}

bool ConnectionIO::OpenSocket(const std::string& host, int port, const std::string& bindAddress,
                              const std::string& bindPort, bool viaProxy) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  AddressList remote;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &remote.head);
  if (rc != 0) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[ConnectionIO]: Encounted error: %d while getaddrinfo for remote address", ResolveError(rc));
    SetFailureReason(ResolveFailure(rc, host));
    return false;
  }
  AddressList local;
  if (!bindAddress.empty()) {
    rc = ::getaddrinfo(bindAddress.c_str(), bindPort.empty() ? nullptr : bindPort.c_str(), &hints,
                       &local.head);
    if (rc != 0) {
      ZMP_LOG(NsCommon::kLogLevel_Error,
              "[ConnectionIO]: Encounted error: %d while getaddrinfo for binding address", ResolveError(rc));
      SetFailureReason(ResolveFailure(rc, bindAddress));
      return false;
    }
  }

  int lastError = 0;
  for (addrinfo* address = remote.head; address; address = address->ai_next) {
    const int fd = ::socket(address->ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    {
      // Stored and checked under the lock that AbortConnect takes, so that an abort either
      // sees the socket or is seen here.
      std::lock_guard lock(m_SocketMutex);
      m_Socket.store(fd);
      if (m_ConnectAborted) {
        ::close(fd);
        m_Socket.store(-1);
        break;
      }
    }
    SetKeepAliveTimeout(kDefaultKeepAliveTimeout);
    // Commands and their answers are small messages: without this, each waits on the peer's
    // delayed acknowledgement of the one before it.
    const int noDelay = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay)) != 0) {
      ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Encounted error: %d while turning off Nagle's algorithm",
              errno);
    }
    if (local.head) {
      // The first local address of the remote address's family; the first one otherwise.
      const addrinfo* bindTo = local.head;
      for (const addrinfo* entry = local.head; entry; entry = entry->ai_next) {
        if (entry->ai_family == address->ai_family) {
          bindTo = entry;
          break;
        }
      }
      if (::bind(fd, bindTo->ai_addr, bindTo->ai_addrlen) != 0) {
        lastError = errno;
        CloseSock();
        continue;
      }
    }
    if (connectInternal(address->ai_addr, static_cast<int>(address->ai_addrlen), viaProxy)) return true;
    lastError = errno;
    CloseSock();
  }
  ZMP_LOG(NsCommon::kLogLevel_Error,
          "[ConnectionIO]: Encounted error: %d while connecting to the remote server", lastError);
  SetFailureReason(lastError != 0 ? ConnectFailure(lastError) : "no address of the server could be used");
  return false;
}

void ConnectionIO::Fail(const std::string& host, int port, bool reportFailure) {
  m_State.store(kClosed);
  if (reportFailure) NotifyConnectionFailed(host, port);
}

void ConnectionIO::Connected(const std::string& bindAddress, const std::string& bindPort) {
  if (!bindAddress.empty()) {
    ZMP_LOG(NsCommon::kLogLevel_Detail,
            "[ConnectionIO]: Successfully bound the connected socket to ip: %s and port: %s",
            bindAddress.c_str(), bindPort.c_str());
  }
  StartInputOutput();
  FireEvent(EEventId::kEventId_Connected, createPropertySheet());
}

bool ConnectionIO::DirectConnect(const std::string& host, int port, const std::string& bindAddress,
                                 const std::string& bindPort, bool reportFailure) {
  if (!OpenSocket(host, port, bindAddress, bindPort, false)) {
    Fail(host, port, reportFailure);
    return false;
  }
  Connected(bindAddress, bindPort);
  return true;
}

bool ConnectionIO::TryProxyConnect(const std::string& host, int port, const std::string& bindAddress,
                                   const std::string& bindPort, bool reportFailure) {
  if (!OpenSocket(m_ProxyHost, m_ProxyPort, bindAddress, bindPort, true)) {
    Fail(host, port, reportFailure);
    return false;
  }
  bool tunnelled = ProxyHandshake(host, port);
  if (tunnelled && !connectSecure()) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[ConnectionIO]: Encounted error: %d while connecting to the remote server", errno);
    tunnelled = false;
  }
  if (!tunnelled) {
    CloseSock();
    Fail(host, port, reportFailure);
    return false;
  }
  Connected(bindAddress, bindPort);
  return true;
}

bool ConnectionIO::ProxyHandshake(const std::string& host, int port) {
  const auto request = NsProxy::ConnectRequest(host, port);
  if (request.empty()) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Invalid host name for the proxy request");
    return false;
  }
  const int fd = Socket();
  if (!SendAll(fd, request.data(), request.size())) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Encounted error: %d while sending the proxy request", errno);
    return false;
  }

  // Read the answer up to the end of its header block and not a byte further: what follows
  // belongs to the tunnel.
  const auto deadline = Clock::now() + ConnectTimeout();
  std::string answer;
  bool complete = false;
  bool timedOut = false;
  char peek[1024];
  while (!complete && answer.size() < NsProxy::kMaxAnswerLength) {
    const int ready = PollUntil(fd, POLLIN, deadline);
    if (ready == 0) {
      timedOut = true;
      break;
    }
    if (ready < 0) break;
    const ssize_t n = ::recv(fd, peek, sizeof(peek), MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::size_t before = answer.size();
    answer.append(peek, static_cast<std::size_t>(n));
    const std::size_t end = NsProxy::HeaderEnd(answer);
    std::size_t take = static_cast<std::size_t>(n);
    if (end != std::string::npos) {
      take = end - before;
      answer.resize(end);
      complete = true;
    }
    if (::recv(fd, peek, take, 0) != static_cast<ssize_t>(take)) break;
  }

  if (answer.empty()) {
    if (timedOut) ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Proxy did not answer in time");
    SetFailureReason(timedOut ? "the proxy did not answer in time" : "the proxy closed the connection");
    return false;
  }
  const std::string code = NsProxy::StatusCode(answer);
  if (code == NsProxy::kStatusOk) {
    if (complete) {
      ZMP_LOG(NsCommon::kLogLevel_Detail, "[ConnectionIO]: proxy httpstatus success");
      return true;
    }
    ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Proxy answer incomplete%s", timedOut ? ", timed out" : "");
    SetFailureReason("the proxy's answer was incomplete");
    return false;
  }
  if (code == "401") ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Encounted error: Proxy auth failed");
  ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: proxy httpstatus failed with error: %s", code.c_str());
  SetFailureReason("the proxy refused the tunnel (HTTP status " + code + ")");
  return false;
}

void ConnectionIO::NotifyConnectionFailed(const std::string& host, int port) {
  auto sheet = createPropertySheet();
  setPropertyValue(sheet, EPropertyId::kPropertyId_HostName, host);
  setPropertyValue(sheet, EPropertyId::kPropertyId_Port, port);
  FireEvent(EEventId::kEventId_ConnectFailed, sheet);
}

bool ConnectionIO::connectInternal(sockaddr* address, int length, bool /*viaProxy*/) {
  return ConnectWithTimeout(Socket(), address, static_cast<socklen_t>(length), ConnectTimeout());
}

bool ConnectionIO::connectSecure() { return true; }

void ConnectionIO::SetFailureReason(std::string reason) {
  std::lock_guard lock(m_SocketMutex);
  if (m_ConnectAborted) reason = "cancelled";
  if (m_FailureReason.empty()) m_FailureReason = std::move(reason);
}

std::string ConnectionIO::FailureReason() const {
  std::lock_guard lock(m_SocketMutex);
  return m_FailureReason;
}

void ConnectionIO::AbortConnect() {
  std::lock_guard lock(m_SocketMutex);
  if (m_State.load() != kIdle) return;
  m_ConnectAborted = true;
  // Wakes a connect, a proxy's answer or a TLS handshake waiting on the socket; on Linux this
  // also ends a connect still in progress. The descriptor stays the connecting thread's.
  const int fd = m_Socket.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

std::shared_ptr<IByteBuffer> ConnectionIO::readInternal() {
  // Received straight into the block that is handed on, when the read fills it well.
  const auto [space, size] = m_Receive.Space();
  const int fd = Socket();
  ssize_t n;
  for (;;) {
    n = ::recv(fd, space, size, MSG_DONTWAIT);
    if (n >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    // Nothing has come yet: wait in poll for input alone. A reader blocked in recv on the
    // socket would also be woken each time the peer makes room for our writer's bytes, which
    // on a busy upload is far more often than anything arrives.
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, -1) < 0 && errno != EINTR) break;
  }
  if (n <= 0) return {};
  return m_Receive.Take(static_cast<unsigned>(n));
}

int ConnectionIO::writeInternal(DataSegments* segments) {
  iovec* next = segments->Data();
  std::size_t left = segments->Count();
  std::size_t written = 0;
  // A short write is continued until every segment is out: the stream must not lose bytes.
  while (left > 0) {
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = std::min<std::size_t>(left, IOV_MAX);
    ssize_t n = ::sendmsg(Socket(), &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    written += static_cast<std::size_t>(n);
    while (left > 0 && static_cast<std::size_t>(n) >= next->iov_len) {
      n -= static_cast<ssize_t>(next->iov_len);
      ++next;
      --left;
    }
    if (left > 0 && n > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + n;
      next->iov_len -= static_cast<std::size_t>(n);
    }
  }
  return written > INT_MAX ? INT_MAX : static_cast<int>(written);
}

void ConnectionIO::SetConnectedSocket(int descriptor) { m_Socket.store(descriptor); }

template <typename Loop>
std::thread ConnectionIO::StartThread(const char* name, Loop loop) {
  // Each thread keeps the transport alive while it runs, so a late event cannot reach a
  // destroyed object.
  return std::thread([self = shared_from_this(), name, loop] {
    ::pthread_setname_np(::pthread_self(), name);
    self->m_Started.wait(false);
    // A failure on a transport thread ends the connection, never the process.
    auto lose = [&self] {
      try {
        self->LoseConnection();
      } catch (...) {
        ZMP_LOG(NsCommon::kLogLevel_Error, "[Connection in/out]: Connection lost handler failed");
      }
    };
    try {
      (self.get()->*loop)();
    } catch (const Exception& error) {
      ZMP_LOG(NsCommon::kLogLevel_Error, "[Connection in/out]: Error %u, closing the connection", error.code());
      lose();
    } catch (const std::exception& error) {
      ZMP_LOG(NsCommon::kLogLevel_Error, "[Connection in/out]: Error %s, closing the connection", error.what());
      lose();
    } catch (...) {
      ZMP_LOG(NsCommon::kLogLevel_Error, "[Connection in/out]: Unknown error, closing the connection");
      lose();
    }
  });
}

void ConnectionIO::StartInputOutput() {
  m_State.store(kRunning);
  if (m_Writer.joinable() || m_WriterAssist.joinable() || m_Reader.joinable()) {
    ZMP_ASSERT(!"Transport threads already started");
  }
  try {
    m_Writer = StartThread("writer", &ConnectionIO::WriterLoop);
    m_WriterAssist = StartThread("writer-assist", &ConnectionIO::WriterAssistLoop);
    m_Reader = StartThread("reader", &ConnectionIO::ReaderLoop);
  } catch (...) {
    m_State.store(kClosed);
    m_Started.store(true);
    m_Started.notify_all();
    throw;
  }
  m_Started.store(true);
  m_Started.notify_all();
}

void ConnectionIO::ReaderLoop() {
  int emptyReads = 0;
  while (m_State.load() == kRunning) {
    auto buffer = readInternal();
    if (buffer) {
      IBytesSink* sink = m_Sink.load();
      if (!sink) {
        ZMP_LOG(NsCommon::kLogLevel_Error, "[Connection in/out]: Bytes sink is not alive");
        return;
      }
      sink->PushBytes(std::move(buffer));
      emptyReads = 0;
      continue;
    }
    if (m_State.load() != kRunning) continue;
    if (emptyReads >= kEmptyReadsTolerated) {
      LoseConnection();
      ZMP_LOG(NsCommon::kLogLevel_Trace, "[Connection in/out]: Connection is closed");
      return;
    }
    std::this_thread::sleep_for(kEmptyReadPause);
    ++emptyReads;
  }
}

void ConnectionIO::WriterLoop() {
  while (m_State.load() == kRunning) {
    bool bySafetyTimer = false;
    {
      std::unique_lock lock(m_WriterMutex);
      m_WriterCondition.wait(lock, [this] { return m_WakeFlag || m_SafetyWake || m_State.load() != kRunning; });
      bySafetyTimer = m_SafetyWake && !m_WakeFlag;
      m_WakeFlag = false;
      m_SafetyWake = false;
    }
    if (m_State.load() != kRunning) break;
    IBytesPump* pump = m_Pump.load();
    if (!pump) {
      ZMP_LOG(NsCommon::kLogLevel_Error, "[Connection in/out]: Bytes pump is not alive");
      break;
    }
    bool wrote = false;
    if (!WriteRound(*pump, wrote)) {
      HandleWriteFailure();
      break;
    }
    if (bySafetyTimer && wrote) CountSafetyWrite();
  }
  // Leaving, the writer ends the connection; the reader wakes from its read.
  ShutdownSock();
}

void ConnectionIO::CountSafetyWrite() {
  {
    // Bytes whose own wake-up is pending (they came during the round) were not waiting.
    std::lock_guard lock(m_WriterMutex);
    if (m_WakeFlag) return;
  }
  s_SafetyWrites.fetch_add(1);
  ZMP_LOG(NsCommon::kLogLevel_Error, "[Connection in/out]: The writer's safety wake-up found bytes waiting");
}

std::uint64_t ConnectionIO::SafetyWakeUpsThatWrote() { return s_SafetyWrites.load(); }

bool ConnectionIO::WriteRound(IBytesPump& pump, bool& wrote) {
  std::lock_guard pumpLock(m_PumpLock);
  const unsigned gather = m_GatherSize.load();
  DataSegments segments;
  std::vector<std::shared_ptr<IByteBuffer>> kept;
  unsigned count = 0;
  auto room = [&] { return count >= gather ? 0u : gather - count; };
  auto flush = [&] {
    if (segments.Empty()) return true;
    wrote = true;
    const int result = writeInternal(&segments);
    segments.Clear();
    count = 0;
    return result >= 0;
  };

  while (auto buffer = pump.FetchBytes()) {
    const unsigned blocks = buffer->NumContiguousBuffers();
    if (buffer->Size() <= room()) {
      for (unsigned i = 0; i < blocks; ++i) {
        const auto [data, length] = buffer->GetContiguousBuffer(i);
        if (length != 0) segments.AddDataSegment(data, length);
      }
      count += buffer->Size();
      kept.push_back(std::move(buffer));
      continue;
    }
    kept.push_back(buffer);
    for (unsigned i = 0; i < blocks; ++i) {
      const auto [data, length] = buffer->GetContiguousBuffer(i);
      if (length == 0) continue;
      // What is gathered goes out before a block that does not fit into the rest.
      if (length > room() && count > 0) {
        if (!flush()) return false;
        kept.erase(kept.begin(), kept.end() - 1);
      }
      segments.AddDataSegment(data, length);
      count += length;
    }
  }
  return flush();
}

void ConnectionIO::WriterAssistLoop() {
  std::unique_lock lock(m_WriterMutex);
  while (m_State.load() == kRunning) {
    m_AssistCondition.wait_for(lock, std::chrono::seconds(1),
                               [this] { return m_State.load() != kRunning; });
    if (m_State.load() != kRunning) break;
    m_SafetyWake = true;
    m_WriterCondition.notify_all();
  }
}

void ConnectionIO::WakeWriter() {
  {
    std::lock_guard lock(m_WriterMutex);
    m_WakeFlag = true;
  }
  m_WriterCondition.notify_all();
}

void ConnectionIO::NotifyEvent(EEventId id, std::string /*name*/, std::shared_ptr<IPropertySheet> /*sheet*/) {
  if (id == EEventId::kEventId_DataReady) WakeWriter();
}

void ConnectionIO::HandleWriteFailure() {
  if (m_State.load() != kRunning) return;
  ZMP_LOG(NsCommon::kLogLevel_Error, "[Connection in/out]: Send error");
  LoseConnection();
}

void ConnectionIO::LoseConnection() {
  int expected = kRunning;
  {
    std::lock_guard lock(m_WriterMutex);
    if (!m_State.compare_exchange_strong(expected, kClosed)) return;
  }
  m_WriterCondition.notify_all();
  m_AssistCondition.notify_all();
  ShutdownSock();
  FireEvent(EEventId::kEventId_ConnectionLost, createPropertySheet());
}

void ConnectionIO::ShutdownSock() {
  std::lock_guard lock(m_SocketMutex);
  const int fd = m_Socket.load();
  if (fd < 0) return;
  shutdownSecure();
  ::shutdown(fd, SHUT_RDWR);
}

void ConnectionIO::CloseSock() {
  std::lock_guard lock(m_SocketMutex);
  const int fd = m_Socket.load();
  if (fd < 0) return;
  ZMP_LOG(NsCommon::kLogLevel_Error, "[Sock]: Sock value: %d", fd);
  ::close(fd);
  m_Socket.store(-1);
}

void ConnectionIO::Disconnect(bool closeSocket) {
  ZMP_LOG(NsCommon::kLogLevel_Trace, "[ConnectionIO]: Inside Disconnect");
  if (m_State.load() == kDisconnected) return;
  {
    std::lock_guard lock(m_WriterMutex);
    m_State.store(kClosed);
  }
  m_WriterCondition.notify_all();
  m_AssistCondition.notify_all();

  // A transport thread that calls this (through an observer) cannot wait for itself; it ends
  // on its own once it returns here.
  auto join = [](std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Disconnect called on a transport thread");
      return;
    }
    thread.join();
  };
  if (m_Writer.joinable()) {
    ZMP_LOG(NsCommon::kLogLevel_Trace, "[ConnectionIO]: Waiting for writer thread to close");
    if (closeSocket) ShutdownSock();
    join(m_Writer);
    ZMP_LOG(NsCommon::kLogLevel_Trace, "[ConnectionIO]: Writer thread closed");
  }
  join(m_WriterAssist);
  if (m_Reader.joinable()) {
    ZMP_LOG(NsCommon::kLogLevel_Trace, "[ConnectionIO]: Waiting for reader thread to close");
    ShutdownSock();
    join(m_Reader);
    ZMP_LOG(NsCommon::kLogLevel_Trace, "[ConnectionIO]: Reader thread closed");
  }
  // The descriptor is released only once no thread can still use it.
  const bool ownThread = std::this_thread::get_id() == m_Reader.get_id() ||
                         std::this_thread::get_id() == m_Writer.get_id();
  if (!ownThread) CloseSock();
  m_State.store(kDisconnected);
  ZMP_LOG(NsCommon::kLogLevel_Trace, "[ConnectionIO]: Outside Disconnect");
}

bool ConnectionIO::SetOutputBufferSize(unsigned size, EWriteBufferType type) {
  switch (type) {
    case kWriteBufferType_Gather: {
      std::lock_guard lock(m_PumpLock);
      m_GatherSize.store(size);
      return true;
    }
    case kWriteBufferType_SocketSend: {
      const int value = size > INT_MAX ? INT_MAX : static_cast<int>(size);
      return ::setsockopt(Socket(), SOL_SOCKET, SO_SNDBUF, &value, sizeof(value)) == 0;
    }
  }
  ZMP_LOG(NsCommon::kLogLevel_Error, "[SecuredConnection in/out]: Output Buffer type not supported");
  ZMP_ASSERT(!"Buffer type not supported");
}

unsigned ConnectionIO::GetOutputBufferSize(EWriteBufferType type) const {
  switch (type) {
    case kWriteBufferType_Gather:
      return m_GatherSize.load();
    case kWriteBufferType_SocketSend: {
      int value = 0;
      socklen_t size = sizeof(value);
      if (::getsockopt(Socket(), SOL_SOCKET, SO_SNDBUF, &value, &size) != 0) return 0;
      return static_cast<unsigned>(value);
    }
  }
  ZMP_LOG(NsCommon::kLogLevel_Error, "[SecuredConnection in/out]: Output Buffer type not supported");
  ZMP_ASSERT(!"Buffer type not supported");
}

bool ConnectionIO::SetSendTimeout(std::chrono::milliseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  m_SendTimeout.store(std::chrono::duration_cast<std::chrono::milliseconds>(seconds));
  timeval value{static_cast<time_t>(seconds.count()), 0};
  if (::setsockopt(Socket(), SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value)) != 0) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Encounted error: %d while setting send timeout", errno);
    return false;
  }
  return true;
}

bool ConnectionIO::SetKeepAliveTimeout(std::chrono::milliseconds timeout) {
  const int fd = Socket();
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Encounted error: %d while setting keepAlive timeout", errno);
    return false;
  }
  const int idle = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
  if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Encounted error: %d while setting keepalive timeout", errno);
    return false;
  }
  const int interval = kKeepAliveInterval;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) != 0) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[ConnectionIO]: Encounted error: %d while setting keepalive interval", errno);
    return false;
  }
  const int probes = kKeepAliveProbes;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes)) != 0) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[ConnectionIO]: Encounted error: %d while setting keepalive probe message count", errno);
    return false;
  }
  return true;
}

}  // namespace zmp
