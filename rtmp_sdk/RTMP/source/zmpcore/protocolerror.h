#pragma once

#include <cstdint>

#include "zmpcommon/exception.h"

namespace zmp {

// The codes of the Exception that the protocol core throws when the peer's bytes break the
// chunk stream or a protocol-control message (their values stand in the library's one table).
// The protocol controller catches it on the reader thread, logs the reason and reports the
// connection as lost.
enum EProtocolError : std::uint32_t {
  kProtocolError_ChunkSize = kExceptionCode_BadChunkSize,
  kProtocolError_MessageTooLong = kExceptionCode_MessageTooLong,
  kProtocolError_PendingBytes = kExceptionCode_PendingBytes,
  kProtocolError_ShortPayload = kExceptionCode_ShortPayload,
  kProtocolError_HandshakeVersion = kExceptionCode_HandshakeVersion,
};

// Text for the log line of a failed connection; "protocol violation" for other codes.
const char* GetProtocolErrorString(std::uint32_t code);

}  // namespace zmp
