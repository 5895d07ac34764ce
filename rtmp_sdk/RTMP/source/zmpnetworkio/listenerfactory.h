#pragma once

#include <cstdint>
#include <memory>

#include "zmpnetworkio/iconnectionlistener.h"
#include "zmpnetworkio/protocolid.h"

namespace zmp {

// Kind of listener; the library supports kind 0 only.
enum class EListenerType : std::int32_t {
  kListenerType_Default = 0,
};

// RTMP kind 0: an RtmpConnectionListener; RTMPT kind 0: an HttpConnectionListener; RTMP or
// RTMPT of another kind: an empty pointer; any other protocol throws
// kExceptionCode_UnsupportedProtocol.
std::shared_ptr<IConnectionListener> createListener(EProtocolId protocol, EListenerType type);

}  // namespace zmp
