#include "zmpcore/protocolerror.h"

const char* GetProtocolErrorString(std::uint32_t code) {
  switch (code) {
    case kProtocolError_ChunkSize: return "chunk size out of range";
    case kProtocolError_MessageTooLong: return "message too long";
    case kProtocolError_PendingBytes: return "too many bytes in unfinished messages";
    case kProtocolError_ShortPayload: return "protocol-control payload too short";
    case 2: return "out of memory";
    case 16: return "no free chunk stream id";
    case 20: return "invalid chunk type";
    default: return "protocol violation";
  }
}
