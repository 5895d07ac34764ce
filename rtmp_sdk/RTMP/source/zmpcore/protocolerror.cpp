#include "zmpcore/protocolerror.h"

namespace zmp {

const char* GetProtocolErrorString(std::uint32_t code) {
  switch (code) {
    case kExceptionCode_BadChunkSize: return "chunk size out of range";
    case kExceptionCode_MessageTooLong: return "message too long";
    case kExceptionCode_PendingBytes: return "too many bytes in unfinished messages";
    case kExceptionCode_ShortPayload: return "protocol-control payload too short";
    case kExceptionCode_HandshakeVersion: return "unsupported handshake version";
    case kExceptionCode_OutOfMemory: return "out of memory";
    case kExceptionCode_NoFreeChunkStream: return "no free chunk stream id";
    case kExceptionCode_InvalidChunkType: return "invalid chunk type";
    default: return "protocol violation";
  }
}

}  // namespace zmp
