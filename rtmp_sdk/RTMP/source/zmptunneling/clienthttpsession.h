#pragma once

// The client end of an RTMPT tunnel. Towards the socket transport it is the bytes sink (HTTP
// responses) and pump (HTTP requests); towards the RTMP stack it holds the stack's sink and
// pump. It opens a session with /open/1, sends RTMP output in /send/ requests, polls with
// /idle/ requests on its "idle" thread when there is nothing to send, and ends with /close/.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zmpcommon/bytebuffer.h"
#include "zmpcommon/platform.h"
#include "zmpcommon/propertysheet.h"
#include "zmpnetworkio/ibytes.h"
#include "zmpnetworkio/inetworkio.h"
#include "zmptunneling/httppacketbuilder.h"
#include "zmptunneling/ihttpsession.h"

namespace zmp {

class ClientHttpSession : public IHttpSession,
                          public IBytesSink,
                          public IBytesPump,
                          public IEventObserver,
                          public EventSourceImpl,
                          public std::enable_shared_from_this<ClientHttpSession> {
 public:
  enum State : int { kNotOpened = 0, kOpenSent = 1, kOpen = 2, kCloseRequested = 3, kCloseSent = 4 };

  static constexpr const char* kUserAgent = "Drosck_Zorvel";
  static constexpr std::chrono::milliseconds kTick{200};
  static constexpr std::chrono::milliseconds kCloseWait{2000};
  // A send request stops gathering at this size; the rest goes in the next request, so that
  // no request grows past what a server accepts.
  static constexpr unsigned kMaxBatchSize = 8u * 1024u * 1024u;
  // The longest session id we accept from a server.
  static constexpr std::size_t kMaxSessionIdLength = 256;

  ClientHttpSession();
  ~ClientHttpSession() override;
  ClientHttpSession(const ClientHttpSession&) = delete;
  ClientHttpSession& operator=(const ClientHttpSession&) = delete;

  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }

  void AddNetworkIO(std::shared_ptr<INetworkIO> io) override;
  void SetBytesPump(IBytesPump* pump) override { m_Pump.store(pump); }
  void SetBytesSink(IBytesSink* sink) override { m_Sink.store(sink); }
  std::string GetSessionID() const override;
  void SetSessionID(std::string id) override;
  void Close() override;

  // Responses from the transport's reader. A response that is not valid RTMPT HTTP, answers
  // with another status than 200 or names an unusable session id throws
  // kExceptionCode_InvalidHttpMessage: the transport then ends the connection.
  void PushBytes(std::shared_ptr<IByteBuffer> bytes) override;
  // The next request for the transport's writer; empty when there is nothing to send.
  std::shared_ptr<IByteBuffer> FetchBytes() override;
  void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) override;

  // The polling interval a response's first byte asks for, in milliseconds.
  static int PollingInterval(std::uint8_t pollingByte);

  int State() const { return m_State.load(); }
  int PollingIntervalMs() const { return m_PollingInterval.load(); }

 private:
  std::shared_ptr<IByteBuffer> MakeRequest(HttpCommand command, std::shared_ptr<IByteBuffer> data = {});
  // The header values every request carries; added last.
  static void AddHeaderDetails(const std::shared_ptr<IPropertySheet>& sheet);
  std::shared_ptr<IByteBuffer> GatherOutput(IBytesPump& pump);
  void HandleResponse(const std::shared_ptr<IPropertySheet>& response);
  void OpenResponse(const std::shared_ptr<IByteBuffer>& body);
  void UpdatePolling(std::uint8_t pollingByte);
  void Deliver(const std::shared_ptr<IByteBuffer>& body);
  void StartIdleThread();
  void IdleTick();

  std::atomic<IBytesSink*> m_Sink{nullptr};
  std::atomic<IBytesPump*> m_Pump{nullptr};
  mutable std::mutex m_IdLock;
  std::string m_SessionId;
  int m_Sequence = 0;  // the writer's alone
  std::atomic<int> m_State{kNotOpened};
  std::shared_ptr<INetworkIO> m_NetworkIO;
  std::thread m_IdleThread;
  Platform::Event m_WakeEvent;
  Platform::Event m_CloseEvent;
  std::atomic<bool> m_WakeSet{false};
  std::atomic<int> m_PollingInterval{0};
  std::atomic<std::uint32_t> m_LastResponseTime{0};
  std::shared_ptr<IHttpPacketBuilder> m_Builder;
  std::atomic<bool> m_IdleDue{false};
  std::atomic<bool> m_Stop{false};
};

}  // namespace zmp
