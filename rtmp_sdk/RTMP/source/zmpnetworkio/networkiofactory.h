#pragma once

#include <cstdint>
#include <memory>

#include "zmpnetworkio/inetworkio.h"
#include "zmpnetworkio/protocolid.h"

namespace zmp {

// Kind of transport; the library supports kind 0 only.
enum class ENetworkIOType : std::int32_t {
  kNetworkIOType_Default = 0,
};

// A socket transport for RTMP and RTMPT (port other than 443), a TLS transport for RTMPS and
// RTMPT on 443. Other protocol/kind combinations throw kExceptionCode_UnsupportedProtocol. The
// object is shared from its creation and fires its events through IEventSource.
std::shared_ptr<INetworkIO> createNetworkIO(EProtocolId protocol, ENetworkIOType type, int port);

}  // namespace zmp
