#include "zmpnetworkio/listenerfactory.h"

#include "zmpcommon/exception.h"
#include "zmpnetworkio/rtmpconnectionlistener.h"
#include "zmptunneling/httpconnectionlistener.h"

namespace zmp {

std::shared_ptr<IConnectionListener> createListener(EProtocolId protocol, EListenerType type) {
  switch (protocol) {
    case EProtocolId::kProtocolId_Rtmp:
      if (type != EListenerType::kListenerType_Default) return {};
      return std::make_shared<RtmpConnectionListener>(type);
    case EProtocolId::kProtocolId_Rtmpt:
      if (type != EListenerType::kListenerType_Default) return {};
      return std::make_shared<HttpConnectionListener>(type);
    default:
      throw Exception(kExceptionCode_UnsupportedProtocol);
  }
}

}  // namespace zmp
