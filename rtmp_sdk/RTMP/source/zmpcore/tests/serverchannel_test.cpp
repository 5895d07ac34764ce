// The server role of a channel: a connection a listener announces becomes an incubating
// channel with a server-role stack, which is handed out once its handshake is done. The
// accepted transport runs on one end of a socket pair; a client-role stack drives the other.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "zmpcore/protocolmanager.h"
#include "zmpcore/testing/channelclient.h"
#include "zmpcore/testing/controllerdoubles.h"
#include "zmpcore/testing/testutil_core.h"
#include "zmpnetworkio/connectionio.h"

using namespace zmp;

namespace {

using namespace std::chrono_literals;

class Collector : public IMessageSink, public IEventObserver, public std::enable_shared_from_this<Collector> {
 public:
  void PushMessage(std::unique_ptr<IMessage> message) override {
    std::lock_guard<std::mutex> lock(mutex);
    types.push_back(message->getMessageType());
    changed.notify_all();
  }
  void NotifyEvent(EEventId id, std::string, std::shared_ptr<IPropertySheet> sheet) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (id == EEventId::kEventId_DataReady) {
      ++readies;
    } else if (id == EEventId::kEventId_ChannelConnected && hasPropertyValue(sheet, EPropertyId::kPropertyId_Channel)) {
      accepted = getPropertyValue<std::shared_ptr<IChannel>>(sheet, EPropertyId::kPropertyId_Channel);
    } else {
      return;
    }
    changed.notify_all();
  }
  template <typename Condition>
  bool Wait(Condition condition, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, condition);
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<EMessageType> types;
  std::shared_ptr<IChannel> accepted;
  int readies = 0;  // DataReady events heard
};

TEST(ServerChannel, AnnouncedConnectionIsHandedOutAfterItsHandshake) {
  coreit::EnsureProtocols();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);

  // The listening channel hears of a new connection, as a listener would announce it.
  auto listening = std::dynamic_pointer_cast<Channel>(createChannel());
  auto collector = std::make_shared<Collector>();
  setObserver(std::static_pointer_cast<IEventSource>(listening), collector, "SERVER", EEventId::kEventId_All);
  auto serverIO = std::make_shared<ConnectionIO>();
  serverIO->SetConnectedSocket(fds[0]);
  auto announcement = createPropertySheet();
  setPropertyValue(announcement, EPropertyId::kPropertyId_NetworkIO, std::static_pointer_cast<INetworkIO>(serverIO));
  listening->NotifyEvent(EEventId::kEventId_NewConnection, "CONNECTION_LISTENER", announcement);
  serverIO->StartInputOutput();

  // The client's stack, driven by hand over the other end.
  auto client = ProtocolManager::CreateProtocolStack(EProtocolId::kProtocolId_Rtmp, false);
  auto* clientSink = dynamic_cast<IBytesSink*>(client->getTxAdaptor());
  auto* clientPump = dynamic_cast<IBytesPump*>(client->getTxAdaptor());
  auto clientMessages = std::make_shared<Collector>();
  client->getInterpreter()->RegisterMessageSink(0, clientMessages.get());
  auto pump = [&] {
    while (auto out = clientPump->FetchBytes()) {
      const auto bytes = coretest::ToBytes(out);
      ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
  };
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(4096);
    while (!stop.load()) {
      const ssize_t n = recv(fds[1], buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      clientSink->PushBytes(coretest::Buffer(coretest::Bytes(buffer.begin(), buffer.begin() + n)));
    }
  });
  // The client's stack is wired to no transport: the test is its writer, and fetches its
  // output each time the stack says it has some, until the server has accepted.
  for (auto component : {EProtocolComponent::kProtocolComponent_ProtocolController,
                         EProtocolComponent::kProtocolComponent_Scheduler}) {
    setObserver(client->GetProtocolComponent(component), collector, "", EEventId::kEventId_DataReady);
  }
  client->getProtocolController()->InitiateConnection();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool handedOut = false;
  while (!handedOut && std::chrono::steady_clock::now() < deadline) {
    int seen;
    {
      std::lock_guard<std::mutex> lock(collector->mutex);
      seen = collector->readies;
    }
    pump();
    collector->Wait([&] { return collector->accepted != nullptr || collector->readies != seen; },
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    std::lock_guard<std::mutex> lock(collector->mutex);
    handedOut = collector->accepted != nullptr;
  }
  ASSERT_TRUE(handedOut);
  std::shared_ptr<IChannel> accepted;
  {
    std::lock_guard<std::mutex> lock(collector->mutex);
    accepted = collector->accepted;
  }
  EXPECT_EQ(accepted->ProtocolId(), EProtocolId::kProtocolId_Rtmp);

  // The accepted channel carries messages to the client.
  accepted->SendMessage(IRtmpMessage::Create(coretest::Buffer({2, 0, 1, 'x'}), EMessageType::kMessageType_CommandAmf0,
                                             0, 0),
                        EMessagePriority::kMessagePriority_Normal);
  EXPECT_TRUE(clientMessages->Wait([&] { return !clientMessages->types.empty(); }));

  accepted->Close(true);
  stop.store(true);
  shutdown(fds[1], SHUT_RDWR);
  reader.join();
  close(fds[1]);
}

}  // namespace
