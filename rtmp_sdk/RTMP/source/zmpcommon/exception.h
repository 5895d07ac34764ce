#pragma once

#include <cstdint>
#include <exception>

namespace zmp {

// Codes of the library's Exception, for every component in one table so that no two share a
// value. The values are part of the interface (callers log and compare them); they never change.
enum EExceptionCode : std::uint32_t {
  kExceptionCode_OutOfRange = 0,            // an access past the end of a byte buffer
  kExceptionCode_OutOfMemory = 2,           // a chunk, chunk context or message buffer
  kExceptionCode_EventNotCreated = 3,       // the RTMPT session's close event
  kExceptionCode_ListenNotSupported = 5,    // listening on a listener of the default kind
  kExceptionCode_NoFreeChunkStream = 16,    // every outgoing chunk stream id is in use
  kExceptionCode_EmptyHeaderKey = 19,       // a connection header without a name
  kExceptionCode_InvalidChunkType = 20,     // a chunk type outside the four of the format
  kExceptionCode_InvalidHttpMessage = 27,   // bytes that are not valid RTMPT HTTP
  kExceptionCode_UnknownSessionType = 32,   // an RTMPT session that is neither client nor server
  kExceptionCode_UnsupportedProtocol = 33,  // a protocol and kind no transport or listener serves
  kExceptionCode_SinkNotImplemented = 37,   // a sink operation the application did not override
  kExceptionCode_BadChunkSize = 41,         // Set Chunk Size of 0 or above 0x7FFFFFFF
  kExceptionCode_MessageTooLong = 42,       // a message announced longer than the library takes
  kExceptionCode_PendingBytes = 43,         // too many bytes announced by unfinished messages
  kExceptionCode_ShortPayload = 44,         // a protocol-control payload shorter than its fields
  kExceptionCode_HandshakeVersion = 45,     // a peer's handshake version byte other than 3
};

// The RTMP library's exception: one 32-bit error code from EExceptionCode.
class Exception : public std::exception {
 public:
  explicit Exception(std::uint32_t code) noexcept;

  std::uint32_t code() const noexcept { return m_code; }
  const char* what() const noexcept override { return m_what; }

 private:
  std::uint32_t m_code;
  static constexpr int kWhatSize = 48;  // room for the longest text the constructor writes
  char m_what[kWhatSize];
};

}  // namespace zmp
