#pragma once

// The HTTP layer of the RTMPT tunnel: one packet is a property sheet; these functions turn a
// sheet into request or response bytes and read start and header lines back into a sheet.
// The building functions have no state; the parsing functions take a buffer that starts at
// the first unconsumed byte.

#include <cstdint>
#include <memory>
#include <string>

#include "zmpcommon/bytebuffer.h"
#include "zmpcommon/exception.h"
#include "zmpcommon/ipropertysheet.h"

namespace zmp {

// The RTMPT exchange a request or response belongs to (stored as kPropertyId_HttpCommand).
enum HttpCommand : unsigned {
  kHttpCommand_None = 0,
  kHttpCommand_Open = 1,
  kHttpCommand_Idle = 2,
  kHttpCommand_Send = 3,
  kHttpCommand_Close = 4,
  kHttpCommand_Ident = 6,
  kHttpCommand_UserInfo = 7,
  kHttpCommand_Ident2 = 9,
};

enum HttpMethod : unsigned {
  kHttpMethod_Post = 1,
};

enum HttpVer : unsigned {
  kHttpVer_1_1 = 0,
};

enum EHttpPacketType : int {
  kHttpPacketType_Request = 0,
  kHttpPacketType_Response = 1,
};

// Length of the body of idle and close responses: the polling byte alone.
inline constexpr unsigned STATUS_BYTE_SIZE = 1;

// The polling byte: bit 0 set while the session stays open (a close response has 0x00); the
// bits above it, as a signed number, are the interval the client should wait before its next
// idle request, in units of kPollingIntervalUnitMs.
inline constexpr std::uint8_t kPollingByte_Open = 0x01;
inline constexpr std::uint8_t kPollingByte_Closed = 0x00;
inline constexpr int kPollingIntervalShift = 1;
inline constexpr int kPollingIntervalUnitMs = 32;

namespace NsZmpTunneling::NsHttp {

// A start or header line, CR LF included, must fit this buffer with a terminating zero.
inline constexpr unsigned kLineBufferSize = 1024;
inline constexpr unsigned kMaxLineLength = kLineBufferSize - 1;
// Largest Content-Length accepted; a tunnel body is a batch of RTMP chunks, far below this.
inline constexpr unsigned kMaxContentLength = 16u * 1024u * 1024u;
// The status code of every RTMPT response that carries the tunnel.
inline constexpr const char* kStatusOk = "200";
// Code of the Exception thrown for a message that is not valid RTMPT HTTP.
inline constexpr unsigned kInvalidHttpMessage = kExceptionCode_InvalidHttpMessage;

std::shared_ptr<IByteBuffer> CreateRequestLine(const std::shared_ptr<IPropertySheet>& sheet);
std::shared_ptr<IByteBuffer> CreateStatusLine(const std::shared_ptr<IPropertySheet>& sheet);
std::shared_ptr<IByteBuffer> CreateHeaders(const std::shared_ptr<IPropertySheet>& sheet, bool request);
// The request's kPropertyId_Data blocks are moved into the result.
std::shared_ptr<IByteBuffer> CreateRequest(const std::shared_ptr<IPropertySheet>& sheet);
std::shared_ptr<IByteBuffer> CreateResponse(const std::shared_ptr<IPropertySheet>& sheet);

// Copies the first line (CR LF included, at most kMaxLineLength bytes) with a terminating zero
// into `line`, which holds kLineBufferSize bytes; false when no complete line of that length
// is there.
bool GetNextLine(const std::shared_ptr<IByteBuffer>& buffer, unsigned& length, char* line);

// Each returns the bytes consumed, 0 when no complete line is there yet. A line that cannot
// fit the line buffer, a malformed request line and an unusable Content-Length throw
// kExceptionCode_InvalidHttpMessage.
unsigned ProcessStatusLine(const std::shared_ptr<IByteBuffer>& buffer,
                           const std::shared_ptr<IPropertySheet>& sheet);
bool checkInputPattern(const std::shared_ptr<IByteBuffer>& buffer);
unsigned ProcessRequestLine(const std::shared_ptr<IByteBuffer>& buffer,
                            const std::shared_ptr<IPropertySheet>& sheet);
void ProcessHeaderLine(std::string line, std::string& name, std::string& value);
unsigned ProcessHeaders(const std::shared_ptr<IByteBuffer>& buffer,
                        const std::shared_ptr<IPropertySheet>& sheet);

}  // namespace NsZmpTunneling::NsHttp

}  // namespace zmp
