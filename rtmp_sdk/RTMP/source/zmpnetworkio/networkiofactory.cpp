#include "zmpnetworkio/networkiofactory.h"

#include "zmpcommon/exception.h"
#include "zmpnetworkio/connectionio.h"
#include "zmpnetworkio/securedconnectionio.h"

namespace zmp {

namespace {
constexpr int kHttpsPort = 443;
}  // namespace

std::shared_ptr<INetworkIO> createNetworkIO(EProtocolId protocol, ENetworkIOType type, int port) {
  if (type != ENetworkIOType::kNetworkIOType_Default) throw Exception(kExceptionCode_UnsupportedProtocol);
  switch (protocol) {
    case EProtocolId::kProtocolId_Rtmp:
      return std::make_shared<ConnectionIO>();
    case EProtocolId::kProtocolId_Rtmpt:
      if (port == kHttpsPort) return std::make_shared<SecuredConnectionIO>();
      return std::make_shared<ConnectionIO>();
    case EProtocolId::kProtocolId_Rtmps:
      return std::make_shared<SecuredConnectionIO>();
    default:
      throw Exception(kExceptionCode_UnsupportedProtocol);
  }
}

}  // namespace zmp
