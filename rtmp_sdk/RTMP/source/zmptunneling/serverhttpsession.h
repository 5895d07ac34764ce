#pragma once

// The server end of one RTMPT tunnel session. The connection side hands it each parsed
// request (HttpRequestReceived); the session keeps the requests until it can answer them, in
// sequence-number order, with what the RTMP stack has to send. Its "timeout" thread answers
// requests that waited 100 ms or more, so that a poll never waits long for an answer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zmpcommon/bytebuffer.h"
#include "zmpcommon/propertysheet.h"
#include "zmpnetworkio/ibytes.h"
#include "zmptunneling/httpwrapper.h"
#include "zmptunneling/ihttpsession.h"

namespace zmp {

class ServerHttpSession : public IHttpSession,
                          public IBytesSink,
                          public IBytesPump,
                          public IEventObserver,
                          public EventSourceImpl,
                          public std::enable_shared_from_this<ServerHttpSession> {
 public:
  static constexpr const char* kServerName = "ZMPServer/1.0";
  static constexpr std::chrono::milliseconds kTimeoutTick{100};
  static constexpr std::uint32_t kAnswerAfterMs = 100;
  // A send request waits at most this long for the earlier requests to be answered.
  static constexpr std::chrono::milliseconds kOrderWait{2000};

  ServerHttpSession() = default;
  ~ServerHttpSession() override;
  ServerHttpSession(const ServerHttpSession&) = delete;
  ServerHttpSession& operator=(const ServerHttpSession&) = delete;

  // Starts the timeout thread; the factory calls it once the session is shared.
  void Start();

  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }

  void AddNetworkIO(std::shared_ptr<INetworkIO> io) override;
  void SetBytesPump(IBytesPump* pump) override { m_Pump.store(pump); }
  void SetBytesSink(IBytesSink* sink) override { m_Sink.store(sink); }
  std::string GetSessionID() const override;
  void SetSessionID(std::string id) override;
  void Close() override {}

  void PushBytes(std::shared_ptr<IByteBuffer> bytes) override;
  // The answer to the oldest pending request, which it removes.
  std::shared_ptr<IByteBuffer> FetchBytes() override;
  void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) override;

  // The back-off bits of the n-th idle response in a row.
  static unsigned IdleBackoff(int n);

  std::size_t PendingRequests() const;

 private:
  void HandleRequest(const std::shared_ptr<IPropertySheet>& request);
  void Store(const std::shared_ptr<IPropertySheet>& request);
  // Asks the connection session of the oldest pending request to fetch its answer.
  void SetObserverAndFire();
  bool AnswerTimedOut();
  std::shared_ptr<IByteBuffer> Respond(const std::shared_ptr<IPropertySheet>& request, HttpCommand command,
                                       std::shared_ptr<IByteBuffer> data = {});

  std::atomic<IBytesSink*> m_Sink{nullptr};
  std::atomic<IBytesPump*> m_Pump{nullptr};
  mutable std::mutex m_IdLock;
  std::string m_SessionId;

  mutable std::recursive_mutex m_Lock;
  std::map<std::int32_t, std::shared_ptr<IPropertySheet>> m_Pending;
  // m_Pending.size(), readable without m_Lock by a send request waiting for its turn.
  std::atomic<std::size_t> m_PendingCount{0};
  // Signalled when a pending request is removed; the mutex only pairs with the condition.
  std::mutex m_RemovedLock;
  std::condition_variable m_Removed;

  std::atomic<int> m_IdleCount{0};
  std::thread m_TimeoutThread;
  std::atomic<bool> m_Sending{false};
  std::atomic<bool> m_Stop{false};
};

}  // namespace zmp
