#include "zmpnetworkio/networkiofactory.h"

#include <gtest/gtest.h>

#include "zmpcommon/exception.h"
#include "zmpnetworkio/connectionio.h"
#include "zmpnetworkio/listenerfactory.h"
#include "zmpnetworkio/rtmpconnectionlistener.h"
#include "zmpnetworkio/securedconnectionio.h"
#include "zmptunneling/httpconnectionlistener.h"

using namespace zmp;

namespace {

unsigned CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& error) {
    return error.code();
  }
  return ~0u;
}

TEST(NetworkIOFactory, TransportPerProtocolAndPort) {
  struct Case {
    EProtocolId protocol;
    int port;
    bool secure;
  };
  const Case cases[] = {
      {EProtocolId::kProtocolId_Rtmp, 1935, false}, {EProtocolId::kProtocolId_Rtmp, 443, false},
      {EProtocolId::kProtocolId_Rtmpt, 80, false},  {EProtocolId::kProtocolId_Rtmpt, 443, true},
      {EProtocolId::kProtocolId_Rtmps, 443, true},  {EProtocolId::kProtocolId_Rtmps, 1935, true},
  };
  for (const auto& c : cases) {
    auto io = createNetworkIO(c.protocol, ENetworkIOType::kNetworkIOType_Default, c.port);
    ASSERT_NE(std::dynamic_pointer_cast<ConnectionIO>(io), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<SecuredConnectionIO>(io) != nullptr, c.secure)
        << static_cast<int>(c.protocol) << ":" << c.port;
    // Shared from creation: it hands out itself and converts to an event source.
    EXPECT_EQ(io->sharedPtr().get(), dynamic_cast<IInterface*>(io.get()));
    EXPECT_NE(std::dynamic_pointer_cast<IEventSource>(io), nullptr);
  }
}

TEST(NetworkIOFactory, UnsupportedCombinationsThrow33) {
  EXPECT_EQ(CodeOf([] { createNetworkIO(EProtocolId::kProtocolId_Rtmp, static_cast<ENetworkIOType>(1), 1935); }), kExceptionCode_UnsupportedProtocol);
  EXPECT_EQ(CodeOf([] { createNetworkIO(EProtocolId::kProtocolId_Unknown, ENetworkIOType::kNetworkIOType_Default, 1); }),
            kExceptionCode_UnsupportedProtocol);
  EXPECT_EQ(CodeOf([] { createListener(EProtocolId::kProtocolId_Rtmps, EListenerType::kListenerType_Default); }), kExceptionCode_UnsupportedProtocol);
}

TEST(ListenerFactory, ListenersPerProtocol) {
  auto rtmp = createListener(EProtocolId::kProtocolId_Rtmp, EListenerType::kListenerType_Default);
  EXPECT_NE(std::dynamic_pointer_cast<RtmpConnectionListener>(rtmp), nullptr);
  auto rtmpt = createListener(EProtocolId::kProtocolId_Rtmpt, EListenerType::kListenerType_Default);
  EXPECT_NE(std::dynamic_pointer_cast<HttpConnectionListener>(rtmpt), nullptr);
  EXPECT_EQ(createListener(EProtocolId::kProtocolId_Rtmp, static_cast<EListenerType>(1)), nullptr);
  EXPECT_EQ(createListener(EProtocolId::kProtocolId_Rtmpt, static_cast<EListenerType>(1)), nullptr);
}

TEST(ListenerFactory, ListeningIsRefusedWith5) {
  for (auto protocol : {EProtocolId::kProtocolId_Rtmp, EProtocolId::kProtocolId_Rtmpt}) {
    auto listener = createListener(protocol, EListenerType::kListenerType_Default);
    EXPECT_EQ(CodeOf([&] { listener->Listen(1935); }), kExceptionCode_ListenNotSupported);
  }
  // Another kind accepts the call and does nothing.
  RtmpConnectionListener other(static_cast<EListenerType>(1));
  other.Listen(1935);
  EXPECT_EQ(other.State(), 1);
}

}  // namespace
