#pragma once

// One RTMP message stream of a connection: the commands it sends (publish, play, ...), its media
// and data in both directions, and the status and peer commands that arrive on it.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "zmpconnector/inetstream.h"
#include "zmpconnector/interpreter.h"
#include "zmpconnector/streamids.h"
#include "zmpconnector/taskdispacher.h"
#include "zmpcore/ichannel.h"

namespace zmp {

namespace NsZmpConnector {

// Compares two strings without regard to ASCII case, like std::basic_string::compare.
template <typename CharT>
int caseCompare(const std::basic_string<CharT>& a, const std::basic_string<CharT>& b) {
  auto lower = [](std::basic_string<CharT> text) {
    std::transform(text.begin(), text.end(), text.begin(), [](CharT c) {
      return (c >= CharT('A') && c <= CharT('Z')) ? static_cast<CharT>(c - CharT('A') + CharT('a')) : c;
    });
    return text;
  };
  return lower(a).compare(lower(b));
}

}  // namespace NsZmpConnector

class NetStream : public INetStream,
                  public IResultObserver,
                  public IMessageHandler,
                  public std::enable_shared_from_this<NetStream> {
 public:
  static constexpr std::int32_t kInvalidQueueLength = 2147483647;

  // `ids`, when given, are the ids the connection's other streams are bound to.
  static std::shared_ptr<NetStream> Create(std::unique_ptr<ISubChannel> subChannel,
                                           std::weak_ptr<INetStreamSink> sink, bool disablePriorityQueues,
                                           NsZmpConnector::CTaskDispacher* dispatcher,
                                           std::shared_ptr<StreamIds> ids = nullptr);
  ~NetStream() override;

  std::shared_ptr<IInterface> sharedPtr() override { return weak_from_this().lock(); }

  void destroy() override;
  bool close() override;
  bool publish(std::string_view name, std::string_view type) override;
  bool unpublish() override;
  bool play(std::string_view name, double start, double length, bool reset, bool ignoreTimestamps) override;
  bool seek(double offset) override;
  bool pause(bool pause) override;
  void receive(EMessageType type, bool enable) override;
  bool send(std::string_view name, std::shared_ptr<IByteBuffer>&& values, TStreamTime timestamp) override;
  bool sendMessage(TStreamTime timestamp, EMessageType type, std::shared_ptr<IByteBuffer>&& payload) override;
  std::int32_t getQueueLength() const override;
  std::int32_t getQueueLength(EMessageType type) const override;
  void updateState(EState state) override;
  bool setBufferLength(std::uint32_t bufferMs) override;
  bool sendCommand(std::string_view name, std::shared_ptr<IByteBuffer>&& arguments) override;
  bool call(std::string_view name, std::shared_ptr<IByteBuffer>&& arguments,
            std::shared_ptr<IResultObserver> reply) override;
  std::uint32_t GetId() const override { return m_StreamId.load(); }
  bool isValid() const override;

  void OnResult(ECommandResponse response, std::shared_ptr<IByteBuffer>&& values) override;
  void OnCommand(std::shared_ptr<IInterface>&& command) override;
  void OnData(std::unique_ptr<IMessage>&& message) override;

  // True from play() until the stream is closed, destroyed or published.
  bool IsPlaying() const { return m_Playing.load(); }

  // How long destroy() lets a published stream's last media leave before it ends the stream.
  static void SetUnpublishGrace(std::chrono::milliseconds grace);

  struct PrivateKey {};
  NetStream(PrivateKey, std::unique_ptr<ISubChannel> subChannel, std::weak_ptr<INetStreamSink> sink,
            bool disablePriorityQueues, NsZmpConnector::CTaskDispacher* dispatcher, std::shared_ptr<StreamIds> ids);

 private:
  void Construct();
  bool ValidLocked() const;
  void DrainQueue();
  // Hands a command or media message to the sub-channel; the caller holds m_Mutex.
  void Queue(std::unique_ptr<IMessage> message, EMessagePriority priority);
  bool SendArguments(std::string_view name, std::shared_ptr<IByteBuffer> arguments);

  void OnMessageHandler(std::uint32_t timestamp, EMessageType type, std::shared_ptr<IByteBuffer>&& payload);
  void OnStatusHandler(std::string code, std::string level, std::string description, std::string details);
  void OnPlayStatusHandler(std::string code, std::string level);
  void OnCommandHandler(std::string name, std::shared_ptr<IByteBuffer>&& values);
  void HandleDataMessage(std::unique_ptr<IMessage> message);
  void HandlePlayCommand(const std::shared_ptr<TValueList>& arguments);
  void HandlePublishCommand(const std::shared_ptr<TValueList>& arguments);
  // Posts `call` with the live sink to the dispatcher, or runs it at once without one.
  template <typename F>
  void Post(const char* operation, F&& call);
  // Calls the sink at once on this thread (the peer-command callbacks).
  template <typename F>
  void CallNow(const char* operation, F&& call);

  std::atomic<NsZmpConnector::CTaskDispacher*> m_Dispatcher;
  std::weak_ptr<INetStreamSink> m_Sink;
  std::shared_ptr<Interpreter> m_Interpreter;
  std::unique_ptr<ISubChannel> m_SubChannel;
  std::atomic<std::uint32_t> m_StreamId{0};
  std::atomic<std::int32_t> m_Position{0};
  mutable std::recursive_mutex m_Mutex;
  // Read on the reader thread, written on the application's.
  std::atomic<bool> m_ReceiveAudio{true};
  std::atomic<bool> m_ReceiveVideo{true};
  std::atomic<bool> m_ReceiveData{true};
  std::atomic<bool> m_RawPaused{false};
  std::atomic<bool> m_Playing{false};
  const bool m_DisablePriorityQueues;
  bool m_Closed = false;
  bool m_Published = false;
  // Cleared by destroy() before the sub-channel goes, so that isValid needs no lock.
  std::atomic<bool> m_HasSubChannel{false};
  // Set by destroy(), also on a stream whose createStream was not answered yet: from then on
  // nothing reaches the sink, neither a late answer nor a report still queued.
  std::atomic<bool> m_Destroyed{false};
  std::shared_ptr<StreamIds> m_Ids;
};

}  // namespace zmp
