#pragma once

#include <cstdint>

// Codes of the Exception that the protocol core throws when the peer's bytes break the chunk
// stream or a protocol-control message. The protocol controller catches it on the reader thread,
// logs the reason and reports the connection as lost.
enum EProtocolError : std::uint32_t {
  kProtocolError_ChunkSize = 41,       // Set Chunk Size of 0 or above 0x7FFFFFFF
  kProtocolError_MessageTooLong = 42,  // message announced longer than 10,485,760 bytes
  kProtocolError_PendingBytes = 43,    // too many bytes announced by messages still in progress
  kProtocolError_ShortPayload = 44,    // protocol-control payload shorter than its fields
};

// Text for the log line of a failed connection; "protocol violation" for other codes.
const char* GetProtocolErrorString(std::uint32_t code);
