#pragma once

#include "zmpconnector/rtmpprotocolcomponentprovider.h"

using namespace zmp;

namespace coreit {
// The providers the connector registers before its first connection.
inline void EnsureProtocols() { RegisterRtmpProtocols(); }
}  // namespace coreit
