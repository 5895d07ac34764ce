#pragma once
// Doubles for the connector's unit tests: a sub-channel and a channel that record what they are
// given instead of sending it, and helpers between byte strings and the library's buffers.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zmpcommon/logger.h"
#include "zmpconnector/inetconnection.h"
#include "zmpcore/ichannel.h"

using namespace zmp;

namespace conntest {

inline std::shared_ptr<IByteBuffer> Buffer(const std::string& bytes) {
  auto buffer = IByteBuffer::Create(static_cast<unsigned>(bytes.size()), nullptr);
  if (!bytes.empty()) buffer->CopyFrom(reinterpret_cast<const std::byte*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  return buffer;
}

inline std::string Text(const std::shared_ptr<IByteBuffer>& buffer) {
  if (!buffer) return {};
  std::string out(buffer->Size(), '\0');
  if (!out.empty()) buffer->CopyTo(reinterpret_cast<std::byte*>(out.data()), buffer->Size());
  return out;
}

inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

struct SentMessage {
  EMessageType type;
  std::uint32_t streamId;
  std::uint32_t timestamp;
  EMessagePriority priority;
  std::uint32_t transactionId;
  std::string payload;
};

inline SentMessage Record(const IMessage& message, EMessagePriority priority) {
  auto* rtmp = dynamic_cast<const IRtmpMessage*>(&message);
  return SentMessage{message.getMessageType(), rtmp ? rtmp->GetStreamId() : 0xFFFFFFFFu, message.getMessageTime(),
                     priority, message.getTransactionId(), Text(message.getBuffer())};
}

// Shared state of a fake sub-channel, kept by the test after the stream took the sub-channel.
struct SubChannelLog {
  std::mutex mutex;
  std::vector<SentMessage> sent;
  std::vector<EUserControlEventType> requests;
  std::vector<unsigned> bufferLengths;
  IMessageSink* sink = nullptr;
  unsigned id = 0;
  int closes = 0;
  int clears = 0;
  unsigned queued = 0;
  std::vector<EMessagePriority> queriedPriorities;

  std::vector<SentMessage> Sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
  }
};

class FakeSubChannel : public ISubChannel {
 public:
  explicit FakeSubChannel(std::shared_ptr<SubChannelLog> log) : m_Log(std::move(log)) {}
  void SendMessage(std::unique_ptr<IMessage> message, EMessagePriority priority) override {
    std::lock_guard<std::mutex> lock(m_Log->mutex);
    m_Log->sent.push_back(Record(*message, priority));
  }
  void SetMessageSink(IMessageSink* sink) override { m_Log->sink = sink; }
  unsigned GetQueueLength() const override { return m_Log->queued; }
  unsigned GetQueueLength(EMessagePriority priority) const override {
    m_Log->queriedPriorities.push_back(priority);
    return static_cast<unsigned>(priority) + 1000;
  }
  void SetId(unsigned id) override { m_Log->id = id; }
  unsigned Id() const override { return m_Log->id; }
  void Close() override { ++m_Log->closes; }
  EProtocolId ProtocolId() const override { return EProtocolId::kProtocolId_Rtmp; }
  void IssueProtocolRequest(EUserControlEventType type) override { m_Log->requests.push_back(type); }
  void IssueSetBufferLength(unsigned bufferMs) override { m_Log->bufferLengths.push_back(bufferMs); }
  void clearPendingMessages() override { ++m_Log->clears; }

 private:
  std::shared_ptr<SubChannelLog> m_Log;
};

// Records the messages of stream 0; everything else is inert.
class FakeChannel : public IChannel {
 public:
  void ListenConnections(EProtocolId) override {}
  void SetOutputBufferSize(unsigned, EWriteBufferType) override {}
  unsigned GetOutputBufferSize(EWriteBufferType) const override { return 0; }
  bool SetSendTimeout(std::chrono::milliseconds) override { return false; }
  bool SetKeepAliveTimeout(std::chrono::milliseconds) override { return false; }
  bool Connect(const Url&, std::string, std::string, std::string, int, bool) override { return false; }
  void SendMessage(std::unique_ptr<IMessage> message, EMessagePriority priority) override {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Sent.push_back(Record(*message, priority));
  }
  void Close(bool) override {}
  void SetMessageSink(IMessageSink*) override {}
  EProtocolId ProtocolId() const override { return EProtocolId::kProtocolId_Rtmp; }
  std::unique_ptr<ISubChannel> CreateSubChannel() override { return nullptr; }
  void DestroySubChannel(std::shared_ptr<ISubChannel>) override {}
  void IssueProtocolRequest(EUserControlEventType) override {}

  std::vector<SentMessage> Sent() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Sent;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Sent.clear();
  }

 private:
  std::mutex m_Mutex;
  std::vector<SentMessage> m_Sent;
};

// Registers the protocol providers, which the message builders need, once per process.
inline void RegisterProtocols() { static auto keep = createNetConnection(nullptr, kAmfEncodingType_Amf0); }

// Collects the library's log lines; a test can wait for one.
class LogCapture : public NsCommon::ILogger {
 public:
  void logMessage(NsCommon::LogLevel, const char*, int, const char* text) override {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Lines.emplace_back(text);
    }
    m_Changed.notify_all();
  }
  void logMessage(NsCommon::LogLevel level, const char* file, int line, const std::string& text) override {
    logMessage(level, file, line, text.c_str());
  }
  bool Contains(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CountLocked(text) != 0;
  }
  // The lines that hold `text`.
  std::size_t Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return CountLocked(text);
  }
  // True once at least `count` lines hold `text`, false when the time-out passed first.
  bool WaitFor(const std::string& text, std::size_t count = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, [&] { return CountLocked(text) >= count; });
  }

 private:
  std::size_t CountLocked(const std::string& text) const {
    std::size_t n = 0;
    for (auto& line : m_Lines) n += line.find(text) != std::string::npos;
    return n;
  }

  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<std::string> m_Lines;
};

// A LogCapture installed as the library's logger for the life of this object.
class ScopedLogCapture {
 public:
  ScopedLogCapture() { NsCommon::setLogger(m_Capture); }
  ~ScopedLogCapture() { NsCommon::setLogger(nullptr); }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
  LogCapture* operator->() const { return m_Capture.get(); }

 private:
  std::shared_ptr<LogCapture> m_Capture = std::make_shared<LogCapture>();
};

}  // namespace conntest
