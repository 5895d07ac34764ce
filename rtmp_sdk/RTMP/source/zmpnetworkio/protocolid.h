#pragma once

#include <cstdint>

namespace zmp {

// Key of the protocol registry; one value per URL scheme the library speaks.
enum class EProtocolId : std::int32_t {
  kProtocolId_Rtmp = 0,
  kProtocolId_Rtmpt = 1,
  kProtocolId_Rtmps = 2,
  kProtocolId_Unknown = 3,
};

}  // namespace zmp
