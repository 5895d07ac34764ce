#include "zmpcore/testing/channelclient.h"

#include "zmpcore/testing/testutil_core.h"

using namespace zmp;

namespace coreit {

Bytes Payload(std::size_t size, std::uint8_t first, unsigned seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
  if (size) out[0] = first;
  return out;
}

std::shared_ptr<ChannelClient> ChannelClient::Create() {
  EnsureProtocols();
  std::shared_ptr<ChannelClient> client(new ChannelClient());
  client->m_Channel = std::dynamic_pointer_cast<Channel>(createChannel());
  setObserver(std::static_pointer_cast<IEventSource>(client->m_Channel), client, "CONNECTING_CHANNEL",
              EEventId::kEventId_All);
  client->m_Channel->SetMessageSink(client.get());
  return client;
}

ChannelClient::~ChannelClient() { Close(); }

bool ChannelClient::Connect(const std::string& url, const std::string& proxyHost, int proxyPort, bool proxyFirst) {
  return m_Channel->Connect(Url(url), {}, {}, proxyHost, proxyPort, proxyFirst);
}

bool ChannelClient::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_Mutex);
  return m_Changed.wait_for(lock, timeout, condition);
}

bool ChannelClient::WaitForEvent(EEventId id, int count, std::chrono::milliseconds timeout) {
  return WaitFor([&] { return m_Events[id] >= count; }, timeout);
}

int ChannelClient::Count(EEventId id) const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  auto it = m_Events.find(id);
  return it == m_Events.end() ? 0 : it->second;
}

void ChannelClient::NotifyEvent(EEventId id, std::string, std::shared_ptr<IPropertySheet>) {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Events[id];
  }
  m_Changed.notify_all();
}

void ChannelClient::PushMessage(std::unique_ptr<IMessage> message) {
  auto* rtmp = dynamic_cast<IRtmpMessage*>(message.get());
  Received received{rtmp->getMessageType(), rtmp->GetStreamId(), rtmp->getMessageTime(), {}};
  if (auto payload = rtmp->getBuffer()) {
    received.payload.resize(payload->Size());
    if (!received.payload.empty())
      payload->CopyTo(reinterpret_cast<std::byte*>(received.payload.data()), payload->Size());
  }
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Messages.push_back(std::move(received));
  }
  m_Changed.notify_all();
}

void ChannelClient::SendCommand(unsigned stream, const Bytes& amf, EMessagePriority priority) {
  auto payload = IByteBuffer::Create(static_cast<unsigned>(amf.size()), nullptr);
  payload->CopyFrom(reinterpret_cast<const std::byte*>(amf.data()), static_cast<unsigned>(amf.size()));
  auto message = IRtmpMessage::Create(std::move(payload), EMessageType::kMessageType_CommandAmf0, stream, 0);
  if (stream == 0) {
    m_Channel->SendMessage(std::move(message), priority);
  } else {
    m_SubChannels.at(stream)->SendMessage(std::move(message), priority);
  }
}

void ChannelClient::SendMedia(unsigned stream, EMessageType type, unsigned timestamp, const Bytes& payload) {
  std::shared_ptr<IByteBuffer> buffer;
  if (!payload.empty()) {
    buffer = IByteBuffer::Create(static_cast<unsigned>(payload.size()), nullptr);
    buffer->CopyFrom(reinterpret_cast<const std::byte*>(payload.data()), static_cast<unsigned>(payload.size()));
  }
  SendMedia(stream, type, timestamp, std::move(buffer));
}

void ChannelClient::SendMedia(unsigned stream, EMessageType type, unsigned timestamp,
                              std::shared_ptr<IByteBuffer> buffer) {
  const EMessagePriority priority = type == EMessageType::kMessageType_Audio   ? EMessagePriority::kMessagePriority_High
                                    : type == EMessageType::kMessageType_Video ? EMessagePriority::kMessagePriority_Low
                                                                               : EMessagePriority::kMessagePriority_Normal;
  m_SubChannels.at(stream)->SendMessage(IRtmpMessage::Create(std::move(buffer), type, stream, timestamp), priority);
}

std::optional<std::vector<Amf0Value>> ChannelClient::WaitForCommand(const std::string& name, const std::string& code,
                                                                    std::chrono::milliseconds timeout) {
  std::optional<std::vector<Amf0Value>> found;
  auto matches = [&] {
    for (const auto& message : m_Messages) {
      if (message.type != EMessageType::kMessageType_CommandAmf0) continue;
      auto values = Amf0Reader(message.payload).All();
      if (values.empty()) continue;
      auto* first = std::get_if<std::string>(&values[0]);
      if (!first || *first != name) continue;
      if (!code.empty()) {
        bool hasCode = false;
        for (const auto& value : values)
          if (auto* object = std::get_if<std::map<std::string, std::string>>(&value))
            if (object->count("code") && object->at("code") == code) hasCode = true;
        if (!hasCode) continue;
      }
      found = values;
      return true;
    }
    return false;
  };
  WaitFor(matches, timeout);
  return found;
}

std::vector<Received> ChannelClient::WaitForMedia(unsigned stream, std::size_t count,
                                                  std::chrono::milliseconds timeout) {
  std::vector<Received> media;
  auto enough = [&] {
    media.clear();
    for (const auto& message : m_Messages)
      if (message.stream == stream &&
          (message.type == EMessageType::kMessageType_Audio || message.type == EMessageType::kMessageType_Video))
        media.push_back(message);
    return media.size() >= count;
  };
  WaitFor(enough, timeout);
  return media;
}

bool ChannelClient::ConnectToApp(const std::string& url, const std::string& app) {
  return Connect(url) && WaitForEvent(EEventId::kEventId_ChannelConnected) && ConnectApp(app, url);
}

bool ChannelClient::ConnectApp(const std::string& app, const std::string& tcUrl) {
  SendCommand(0, Amf0Writer()
                     .String("connect")
                     .Number(1)
                     .Object({{"app", app}, {"type", "nonprivate"}, {"zorvelVer", "QuenthTest/1.0"}, {"tcUrl", tcUrl}})
                     .bytes());
  return WaitForCommand("_result", "NetConnection.Connect.Success").has_value();
}

unsigned ChannelClient::CreateStream() {
  const double transaction = m_NextTransaction++;
  SendCommand(0, Amf0Writer().String("createStream").Number(transaction).Null().bytes());
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    std::optional<unsigned> stream;
    WaitFor(
        [&] {
          for (const auto& message : m_Messages) {
            if (message.type != EMessageType::kMessageType_CommandAmf0) continue;
            auto values = Amf0Reader(message.payload).All();
            if (values.size() < 4) continue;
            auto* name = std::get_if<std::string>(&values[0]);
            auto* id = std::get_if<double>(&values[1]);
            auto* result = std::get_if<double>(&values[3]);
            if (name && *name == "_result" && id && *id == transaction && result) {
              stream = static_cast<unsigned>(*result);
              return true;
            }
          }
          return false;
        },
        100ms);
    if (stream) {
      auto sub = m_Channel->CreateSubChannel();
      sub->SetMessageSink(this);
      sub->SetId(*stream);
      m_SubChannels[*stream] = std::move(sub);
      return *stream;
    }
  }
  return 0;
}

bool ChannelClient::Publish(unsigned stream, const std::string& name) {
  SendCommand(stream, Amf0Writer().String("publish").Number(0).Null().String(name).String("live").bytes());
  return WaitForCommand("onStatus", "NetStream.Publish.Start").has_value();
}

bool ChannelClient::Play(unsigned stream, const std::string& name) {
  SendCommand(stream, Amf0Writer().String("play").Number(0).Null().String(name).bytes());
  return WaitForCommand("onStatus", "NetStream.Play.Start").has_value();
}

void ChannelClient::Close(bool discard) {
  if (!m_Channel) return;
  for (auto& [id, sub] : m_SubChannels) sub->Close();
  m_SubChannels.clear();
  m_Channel->Close(discard);
  m_Channel->SetMessageSink(nullptr);
  m_Channel.reset();
}

}  // namespace coreit
