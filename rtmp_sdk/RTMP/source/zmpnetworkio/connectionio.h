#pragma once

// The TCP transport: connects directly or through an HTTP CONNECT proxy, then moves bytes on
// three threads of its own. The reader ("reader") hands each received block to the bytes sink;
// the writer ("writer") pulls buffers from the bytes pump and writes them with gathered
// writes; the writer-assist thread ("writer-assist") wakes the writer once a second, a safety
// net that should never find bytes waiting (each is announced by DataReady).

#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zmpcommon/bytebuffer.h"
#include "zmpcommon/propertysheet.h"
#include "zmpnetworkio/inetworkio.h"
#include "zmpnetworkio/receivebuffer.h"

namespace zmp {

// The gather list of one write, laid out as the system's I/O vector.
class DataSegments {
 public:
  void AddDataSegment(void* data, unsigned length);
  void Clear() { m_Segments.clear(); }
  bool Empty() const { return m_Segments.empty(); }
  std::size_t Count() const { return m_Segments.size(); }
  iovec* Data() { return m_Segments.data(); }
  const iovec* Data() const { return m_Segments.data(); }
  std::size_t TotalLength() const;

 private:
  std::vector<iovec> m_Segments;
};

class ConnectionIO : public INetworkIO,
                     public IEventObserver,
                     public EventSourceImpl,
                     public std::enable_shared_from_this<ConnectionIO> {
 public:
  enum State : int { kIdle = 1, kClosed = 2, kRunning = 3, kDisconnected = 4 };

  static constexpr unsigned kDefaultGatherSize = 16384;
  // Bytes asked of one read of the secure layer; plain reads size themselves (ReceiveBuffer).
  static constexpr unsigned kReadBufferSize = 4096;
  // The longest wait for a TCP connection, a proxy's answer and a TLS handshake.
  static constexpr std::chrono::milliseconds kDefaultConnectTimeout{20000};
  // Keep-alive of a new socket: the first probe after this much silence, then one a second,
  // and the connection is dead after this many unanswered ones.
  static constexpr std::chrono::milliseconds kDefaultKeepAliveTimeout{3000};
  static constexpr int kKeepAliveInterval = 1;  // seconds
  static constexpr int kKeepAliveProbes = 5;
  // The reader takes a third empty read in a row while running as the end of the connection;
  // it waits this long after each one.
  static constexpr int kEmptyReadsTolerated = 2;
  static constexpr std::chrono::milliseconds kEmptyReadPause{10};

  ConnectionIO();
  ~ConnectionIO() override;
  ConnectionIO(const ConnectionIO&) = delete;
  ConnectionIO& operator=(const ConnectionIO&) = delete;

  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }

  void SetBytesPump(IBytesPump* pump) override { m_Pump.store(pump); }
  void SetBytesSink(IBytesSink* sink) override { m_Sink.store(sink); }
  bool Connect(const std::string& host, int port, const std::string& bindAddress,
               const std::string& bindPort, std::string proxyHost, int proxyPort,
               bool proxyFirst) override;
  void Disconnect(bool closeSocket) override;
  bool SetOutputBufferSize(unsigned size, EWriteBufferType type) override;
  unsigned GetOutputBufferSize(EWriteBufferType type) const override;
  bool SetSendTimeout(std::chrono::milliseconds timeout) override;
  bool SetKeepAliveTimeout(std::chrono::milliseconds timeout) override;
  std::string FailureReason() const override;
  void AbortConnect() override;

  // DataReady wakes the writer; other events are ignored.
  void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) override;

  virtual bool connectInternal(sockaddr* address, int length, bool viaProxy);
  virtual bool connectSecure();
  virtual std::shared_ptr<IByteBuffer> readInternal();
  // Writes every segment; the bytes written, or a negative value when the write failed.
  virtual int writeInternal(DataSegments* segments);
  // Adopts a connected socket (the accepting side); StartInputOutput then runs it.
  virtual void SetConnectedSocket(int descriptor);

  void StartInputOutput();

  // Bounds the connection attempt, the proxy's answer and the TLS handshake.
  void SetConnectTimeout(std::chrono::milliseconds timeout) { m_ConnectTimeout.store(timeout); }

  int State() const { return m_State.load(); }

  // Rounds of the writer, in this process, that only the safety wake-up started and that found
  // bytes to write: each one is a lost wake-up that the bytes waited up to a second for.
  static std::uint64_t SafetyWakeUpsThatWrote();

 protected:
  int Socket() const { return m_Socket.load(); }
  const std::string& RemoteHost() const { return m_RemoteHost; }
  std::chrono::milliseconds ConnectTimeout() const { return m_ConnectTimeout.load(); }
  std::chrono::milliseconds SendTimeout() const { return m_SendTimeout.load(); }
  // Called before the socket is shut down, with no transport thread inside a read or write
  // of the secure layer; the TLS variant sends its close notify here.
  virtual void shutdownSecure() {}

  void CloseSock();
  // The first reason given for the attempt under way wins: it is the one closest to the cause.
  void SetFailureReason(std::string reason);

 private:
  bool DirectConnect(const std::string& host, int port, const std::string& bindAddress,
                     const std::string& bindPort, bool reportFailure);
  bool TryProxyConnect(const std::string& host, int port, const std::string& bindAddress,
                       const std::string& bindPort, bool reportFailure);
  // Resolves and connects to `host`:`port`, bound when asked; false after logging.
  bool OpenSocket(const std::string& host, int port, const std::string& bindAddress,
                  const std::string& bindPort, bool viaProxy);
  bool ProxyHandshake(const std::string& host, int port);
  void Fail(const std::string& host, int port, bool reportFailure);
  void NotifyConnectionFailed(const std::string& host, int port);
  // Starts the threads and fires Connected.
  void Connected(const std::string& bindAddress, const std::string& bindPort);

  void HandleWriteFailure();
  // Ends the connection once: state 2, ConnectionLost, socket shut so every thread wakes.
  void LoseConnection();
  void ShutdownSock();
  void WakeWriter();

  void ReaderLoop();
  void WriterLoop();
  void WriterAssistLoop();
  // `wrote` is set when the round wrote anything.
  bool WriteRound(IBytesPump& pump, bool& wrote);
  void CountSafetyWrite();
  template <typename Loop>
  std::thread StartThread(const char* name, Loop loop);

  std::atomic<int> m_Socket{-1};
  std::atomic<int> m_State{kIdle};

  bool m_WakeFlag = false;    // DataReady
  bool m_SafetyWake = false;  // the writer-assist thread
  static std::atomic<std::uint64_t> s_SafetyWrites;
  std::mutex m_WriterMutex;
  std::condition_variable m_WriterCondition;
  // The writer-assist thread waits on its own condition, so that waking the writer for data
  // does not wake it too; both wait with m_WriterMutex.
  std::condition_variable m_AssistCondition;
  mutable std::mutex m_SocketMutex;
  // Both under m_SocketMutex.
  std::string m_FailureReason;
  bool m_ConnectAborted = false;
  std::recursive_mutex m_PumpLock;
  std::atomic<unsigned> m_GatherSize{kDefaultGatherSize};

  ReceiveBuffer m_Receive;  // the reader thread's only
  std::atomic<IBytesPump*> m_Pump{nullptr};
  std::atomic<IBytesSink*> m_Sink{nullptr};

  std::string m_RemoteHost;
  std::string m_ProxyHost;
  int m_ProxyPort = 0;

  std::thread m_Writer;
  std::thread m_WriterAssist;
  std::thread m_Reader;
  std::atomic<bool> m_Started{false};

  std::atomic<std::chrono::milliseconds> m_ConnectTimeout{kDefaultConnectTimeout};
  std::atomic<std::chrono::milliseconds> m_SendTimeout{std::chrono::milliseconds(0)};
};

}  // namespace zmp
