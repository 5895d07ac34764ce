#pragma once

// A test client on one channel: it observes the channel's events, receives the messages of
// stream 0 and of its sub-channels, and speaks the few commands the tests need (connect,
// createStream, publish, play) with hand-built AMF0.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zmpcore/channel.h"
#include "zmpcore/imessage.h"
#include "zmpcore/testing/amf0.h"

using namespace zmp;

namespace coreit {

using namespace std::chrono_literals;

struct Received {
  EMessageType type;
  unsigned stream;
  unsigned timestamp;
  Bytes payload;
};

// The messages of `all` (sent or received: anything with a `type`) of one type, in their order.
template <class Message>
std::vector<const Message*> OfType(const std::vector<Message>& all, EMessageType type) {
  std::vector<const Message*> out;
  for (const auto& message : all)
    if (message.type == type) out.push_back(&message);
  return out;
}

// `size` bytes of a pattern that tells messages apart by `seed`, `first` in front (a codec byte
// for media).
Bytes Payload(std::size_t size, std::uint8_t first, unsigned seed);

class ChannelClient : public IEventObserver, public IMessageSink, public std::enable_shared_from_this<ChannelClient> {
 public:
  static std::shared_ptr<ChannelClient> Create();
  ~ChannelClient() override;

  bool Connect(const std::string& url, const std::string& proxyHost = {}, int proxyPort = 0, bool proxyFirst = false);
  // Waits until `id` was raised at least `count` times.
  bool WaitForEvent(EEventId id, int count = 1, std::chrono::milliseconds timeout = 10s);
  int Count(EEventId id) const;

  // connect with app and tcUrl; true on _result.
  bool ConnectApp(const std::string& app, const std::string& tcUrl);
  // Connect, the channel connected, then ConnectApp with `url` as tcUrl; false at the first step
  // that fails.
  bool ConnectToApp(const std::string& url, const std::string& app);
  // createStream; the server's stream id, bound to a new sub-channel, or 0 on failure.
  unsigned CreateStream();
  // publish or play on the stream; true when onStatus reports `code`.
  bool Publish(unsigned stream, const std::string& name);
  bool Play(unsigned stream, const std::string& name);

  void SendCommand(unsigned stream, const Bytes& amf, EMessagePriority priority = EMessagePriority::kMessagePriority_Normal);
  void SendMedia(unsigned stream, EMessageType type, unsigned timestamp, const Bytes& payload);
  void SendMedia(unsigned stream, EMessageType type, unsigned timestamp, std::shared_ptr<IByteBuffer> payload);
  // The first received command whose name is `name` and, when given, whose first string
  // property "code" is `code`; waits up to `timeout`.
  std::optional<std::vector<Amf0Value>> WaitForCommand(const std::string& name, const std::string& code = {},
                                                       std::chrono::milliseconds timeout = 10s);
  // Media (audio and video) received on `stream`, once at least `count` have arrived.
  std::vector<Received> WaitForMedia(unsigned stream, std::size_t count, std::chrono::milliseconds timeout);

  void Close(bool discard = true);

  void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) override;
  void PushMessage(std::unique_ptr<IMessage> message) override;

  std::shared_ptr<Channel> channel() const { return m_Channel; }

 private:
  ChannelClient() = default;
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

  std::shared_ptr<Channel> m_Channel;
  std::map<unsigned, std::unique_ptr<ISubChannel>> m_SubChannels;
  mutable std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::map<EEventId, int> m_Events;
  std::vector<Received> m_Messages;
  double m_NextTransaction = 2;
};

}  // namespace coreit
