#include "zmptunneling/httpwrapper.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "zmpcommon/exception.h"
#include "zmpcommon/logger.h"
#include "zmpcommon/zmpassert.h"

namespace zmp {

namespace NsZmpTunneling::NsHttp {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kVersion11 = "HTTP/1.1";
// The input check looks at this many bytes: "POST " and the 13 bytes after it.
constexpr unsigned kPatternLength = 18;

std::shared_ptr<IByteBuffer> BufferFromString(const std::string& text) {
  if (text.empty()) return IByteBuffer::Create();
  auto* bytes = new std::byte[text.size()];
  std::memcpy(bytes, text.data(), text.size());
  return IByteBuffer::Create(static_cast<unsigned>(text.size()), bytes);
}

std::string StringOf(const std::shared_ptr<IPropertySheet>& sheet, EPropertyId id) {
  return getPropertyValue<std::string>(sheet, id);
}

unsigned UnsignedOf(const std::shared_ptr<IPropertySheet>& sheet, EPropertyId id) {
  return getPropertyValue<unsigned>(sheet, id);
}

std::shared_ptr<IByteBuffer> DataOf(const std::shared_ptr<IPropertySheet>& sheet) {
  if (!hasPropertyValue(sheet, EPropertyId::kPropertyId_Data)) return {};
  return getPropertyValue<std::shared_ptr<IByteBuffer>>(sheet, EPropertyId::kPropertyId_Data);
}

// Moves the bytes of `from` to the end of `to`; a view is copied, since only raw buffers give
// up their blocks.
void AppendBytes(const std::shared_ptr<IByteBuffer>& to, const std::shared_ptr<IByteBuffer>& from) {
  if (!from || from->Size() == 0) return;
  to->Append(from->IsRawByteBuffer() ? from : from->clone());
}

[[noreturn]] void Refuse(const char* why) {
  ZMP_LOG(NsCommon::kLogLevel_Error, "[HTTP Wrapper]: %s", why);
  throw Exception(kExceptionCode_InvalidHttpMessage);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// A line that can never fit the line buffer ends the message: it is refused rather than held
// in memory without bound.
void CheckLineFits(const std::shared_ptr<IByteBuffer>& buffer) {
  if (buffer->Size() >= kMaxLineLength) Refuse("Line too long in Http message.");
}

// Splits `text` at the first `separator`: the part before it is returned, `text` keeps the rest.
// Without the separator the whole text is returned and `found` is false.
std::string_view TakeUntil(std::string_view& text, char separator, bool& found) {
  const auto at = text.find(separator);
  found = at != std::string_view::npos;
  const std::string_view head = text.substr(0, found ? at : text.size());
  text.remove_prefix(found ? at + 1 : text.size());
  return head;
}

}  // namespace

std::shared_ptr<IByteBuffer> CreateRequestLine(const std::shared_ptr<IPropertySheet>& sheet) {
  const unsigned method = UnsignedOf(sheet, EPropertyId::kPropertyId_HttpMethod);
  const unsigned command = UnsignedOf(sheet, EPropertyId::kPropertyId_HttpCommand);
  const unsigned version = UnsignedOf(sheet, EPropertyId::kPropertyId_HttpVersion);
  std::string line;
  if (method == kHttpMethod_Post) {
    switch (command) {
      case kHttpCommand_Open:
        line = "POST /open/1 ";
        break;
      case kHttpCommand_Idle:
      case kHttpCommand_Send:
      case kHttpCommand_Close:
        line = command == kHttpCommand_Idle   ? "POST /idle/"
               : command == kHttpCommand_Send ? "POST /send/"
                                              : "POST /close/";
        line += StringOf(sheet, EPropertyId::kPropertyId_SessionId);
        line += '/';
        line += StringOf(sheet, EPropertyId::kPropertyId_SequenceNumber);
        line += ' ';
        break;
      default:
        break;
    }
    if (version == kHttpVer_1_1) line += kVersion11;
  }
  line += kCrLf;
  return BufferFromString(line);
}

std::shared_ptr<IByteBuffer> CreateStatusLine(const std::shared_ptr<IPropertySheet>& sheet) {
  std::string line;
  if (UnsignedOf(sheet, EPropertyId::kPropertyId_HttpVersion) == kHttpVer_1_1) line = kVersion11;
  line += ' ';
  line += StringOf(sheet, EPropertyId::kPropertyId_StatusCode);
  line += " OK";
  line += kCrLf;
  return BufferFromString(line);
}

std::shared_ptr<IByteBuffer> CreateHeaders(const std::shared_ptr<IPropertySheet>& sheet, bool request) {
  static constexpr std::array<std::pair<EPropertyId, const char*>, 5> kHeaders = {{
      {EPropertyId::kPropertyId_Connection, "Connection"},
      {EPropertyId::kPropertyId_CacheControl, "Cache-Control"},
      {EPropertyId::kPropertyId_Server, "Server"},
      {EPropertyId::kPropertyId_ContentType, "Content-Type"},
      {EPropertyId::kPropertyId_UserAgent, "User-Agent"},
  }};
  std::string text;
  for (const auto& [id, name] : kHeaders) {
    if (!hasPropertyValue(sheet, id)) continue;
    text += name;
    text += ": ";
    text += StringOf(sheet, id);
    text += kCrLf;
  }

  const auto data = DataOf(sheet);
  std::string length;
  if (request) {
    length = data ? std::to_string(data->Size()) : "1";
  } else {
    switch (UnsignedOf(sheet, EPropertyId::kPropertyId_HttpCommand)) {
      case kHttpCommand_Open:
        length = std::to_string(StringOf(sheet, EPropertyId::kPropertyId_SessionId).size() + 1);
        break;
      case kHttpCommand_Idle:
      case kHttpCommand_Close:
        length = std::to_string(STATUS_BYTE_SIZE);
        break;
      case kHttpCommand_Send:
        if (!data) {
          ZMP_LOG(NsCommon::kLogLevel_Detail, "[HTTP Wrapper]: No data to send while creating the Http send.");
          ZMP_ASSERT(!"No data to send");
        }
        length = std::to_string(data->Size() + 1);
        break;
      case kHttpCommand_Ident:
      case kHttpCommand_Ident2:
        length = std::to_string(data ? data->Size() : 0);
        break;
      default:
        break;
    }
  }
  text += "Content-Length: ";
  text += length;
  text += kCrLf;
  text += kCrLf;
  return BufferFromString(text);
}

std::shared_ptr<IByteBuffer> CreateRequest(const std::shared_ptr<IPropertySheet>& sheet) {
  auto request = CreateRequestLine(sheet);
  request->Append(CreateHeaders(sheet, true));
  if (const auto data = DataOf(sheet)) {
    AppendBytes(request, data);
  } else {
    request->Append(BufferFromString(std::string(1, '\0')));
  }
  return request;
}

std::shared_ptr<IByteBuffer> CreateResponse(const std::shared_ptr<IPropertySheet>& sheet) {
  auto response = CreateStatusLine(sheet);
  response->Append(CreateHeaders(sheet, false));
  const unsigned command = UnsignedOf(sheet, EPropertyId::kPropertyId_HttpCommand);
  auto statusByte = [&] {
    return BufferFromString(StringOf(sheet, EPropertyId::kPropertyId_StatusByte).substr(0, 1));
  };
  switch (command) {
    case kHttpCommand_Open:
      response->Append(BufferFromString(StringOf(sheet, EPropertyId::kPropertyId_SessionId) + "\n"));
      break;
    case kHttpCommand_Idle:
    case kHttpCommand_Close:
      response->Append(statusByte());
      break;
    case kHttpCommand_Send:
      response->Append(statusByte());
      AppendBytes(response, DataOf(sheet));
      break;
    case kHttpCommand_Ident:
    case kHttpCommand_Ident2:
      AppendBytes(response, DataOf(sheet));
      break;
    default:
      break;
  }
  return response;
}

bool GetNextLine(const std::shared_ptr<IByteBuffer>& buffer, unsigned& length, char* line) {
  const unsigned size = buffer ? buffer->Size() : 0;
  if (size < 2) return false;
  const unsigned limit = std::min(size, kMaxLineLength);
  const IByteBuffer& bytes = *buffer;
  for (unsigned i = 1; i < limit; ++i) {
    if (bytes[i] != std::byte{'\n'} || bytes[i - 1] != std::byte{'\r'}) continue;
    length = i + 1;
    buffer->CopyTo(reinterpret_cast<std::byte*>(line), length);
    line[length] = '\0';
    return true;
  }
  return false;
}

unsigned ProcessStatusLine(const std::shared_ptr<IByteBuffer>& buffer,
                           const std::shared_ptr<IPropertySheet>& sheet) {
  char line[kLineBufferSize];
  unsigned length = 0;
  if (!GetNextLine(buffer, length, line)) {
    CheckLineFits(buffer);
    return 0;
  }
  std::string_view rest(line, length - kCrLf.size());
  bool found = false;
  if (TakeUntil(rest, ' ', found) == kVersion11) {
    setPropertyValue(sheet, EPropertyId::kPropertyId_HttpVersion, kHttpVer_1_1);
  }
  setPropertyValue(sheet, EPropertyId::kPropertyId_StatusCode, std::string(TakeUntil(rest, ' ', found)));
  return length;
}

bool checkInputPattern(const std::shared_ptr<IByteBuffer>& buffer) {
  if (!buffer || buffer->Size() < kPatternLength) return false;
  char head[kPatternLength];
  buffer->CopyTo(reinterpret_cast<std::byte*>(head), kPatternLength);
  const std::string_view text(head, kPatternLength);
  if (text.substr(0, 5) != "POST ") return false;
  const std::string_view window = text.substr(5);
  for (const char* word : {"/idle/", "/send/", "/open/", "/close/", "/zcs/"}) {
    if (window.find(word) != std::string_view::npos) return true;
  }
  return false;
}

unsigned ProcessRequestLine(const std::shared_ptr<IByteBuffer>& buffer,
                            const std::shared_ptr<IPropertySheet>& sheet) {
  char line[kLineBufferSize];
  unsigned length = 0;
  const bool complete = GetNextLine(buffer, length, line);
  // A request split before its first 18 bytes cannot be judged yet.
  if (!complete && buffer && buffer->Size() < kPatternLength) return 0;
  if (!checkInputPattern(buffer)) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[HTTP Wrapper]: Unrecognized/Invalid Http Command Received.");
    throw Exception(kExceptionCode_InvalidHttpMessage);
  }
  if (!complete) {
    CheckLineFits(buffer);
    return 0;
  }

  std::string_view rest(line, length - kCrLf.size());
  bool found = false;
  if (TakeUntil(rest, ' ', found) == "POST") {
    setPropertyValue(sheet, EPropertyId::kPropertyId_HttpMethod, kHttpMethod_Post);
  }
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  const std::string_view word = TakeUntil(rest, '/', found);
  if (!found) Refuse("Unrecognized/Invalid Http Command Received.");

  if (word == "open") {
    TakeUntil(rest, ' ', found);
    setPropertyValue(sheet, EPropertyId::kPropertyId_HttpCommand, kHttpCommand_Open);
  } else if (word == "idle" || word == "send" || word == "close") {
    const HttpCommand command = word == "idle"   ? kHttpCommand_Idle
                                : word == "send" ? kHttpCommand_Send
                                                 : kHttpCommand_Close;
    const std::string_view id = TakeUntil(rest, '/', found);
    if (!found) Refuse("Unrecognized/Invalid Http Command Received.");
    const std::string_view number = TakeUntil(rest, ' ', found);
    unsigned sequence = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), sequence);
    if (error != std::errc() || end != number.data() + number.size() || number.empty()) {
      Refuse("Invalid sequence number in Http request.");
    }
    setPropertyValue(sheet, EPropertyId::kPropertyId_HttpCommand, command);
    setPropertyValue(sheet, EPropertyId::kPropertyId_SessionId, std::string(id));
    setPropertyValue(sheet, EPropertyId::kPropertyId_SequenceNumber, sequence);
  } else if (word == "zcs") {
    const std::string_view probe = TakeUntil(rest, ' ', found);
    if (probe == "ident") {
      setPropertyValue(sheet, EPropertyId::kPropertyId_HttpCommand, kHttpCommand_Ident);
    } else if (probe == "ident2") {
      setPropertyValue(sheet, EPropertyId::kPropertyId_HttpCommand, kHttpCommand_Ident2);
    } else if (probe == "uInfo") {
      setPropertyValue(sheet, EPropertyId::kPropertyId_HttpCommand, kHttpCommand_UserInfo);
    }
  } else {
    Refuse("Unrecognized/Invalid Http Command Received.");
  }
  if (found && rest == kVersion11) {
    setPropertyValue(sheet, EPropertyId::kPropertyId_HttpVersion, kHttpVer_1_1);
  }
  return length;
}

void ProcessHeaderLine(std::string line, std::string& name, std::string& value) {
  const auto colon = line.find(':');
  if (colon == std::string::npos) {
    name.clear();
    value.clear();
    return;
  }
  name = line.substr(0, colon);
  auto end = line.find(kCrLf, colon);
  if (end == std::string::npos) end = line.size();
  auto begin = colon + 1;
  // Optional white space around the value, as HTTP allows it.
  while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
  while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  value = line.substr(begin, end - begin);
}

unsigned ProcessHeaders(const std::shared_ptr<IByteBuffer>& buffer,
                        const std::shared_ptr<IPropertySheet>& sheet) {
  if (!buffer || buffer->Size() == 0) return 0;
  setPropertyValue(sheet, EPropertyId::kPropertyId_HeadersComplete, false);
  unsigned consumed = 0;
  char line[kLineBufferSize];
  while (consumed < buffer->Size()) {
    const auto rest = consumed == 0 ? buffer : buffer->CreateView(consumed, IByteBuffer::kToEnd);
    unsigned length = 0;
    if (!GetNextLine(rest, length, line)) {
      CheckLineFits(rest);
      break;
    }
    consumed += length;
    if (length == kCrLf.size()) {
      setPropertyValue(sheet, EPropertyId::kPropertyId_HeadersComplete, true);
      break;
    }
    std::string name;
    std::string value;
    ProcessHeaderLine(std::string(line, length), name, value);
    if (EqualsIgnoringCase(name, "Connection")) {
      setPropertyValue(sheet, EPropertyId::kPropertyId_Connection, value);
    } else if (EqualsIgnoringCase(name, "Cache-Control")) {
      setPropertyValue(sheet, EPropertyId::kPropertyId_CacheControl, value);
    } else if (EqualsIgnoringCase(name, "Content-Length")) {
      unsigned contentLength = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), contentLength);
      if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
          contentLength > kMaxContentLength) {
        Refuse("Invalid Content-Length in Http message.");
      }
      setPropertyValue(sheet, EPropertyId::kPropertyId_ContentLength, contentLength);
    } else if (EqualsIgnoringCase(name, "Server")) {
      setPropertyValue(sheet, EPropertyId::kPropertyId_Server, value);
    } else if (EqualsIgnoringCase(name, "Content-Type")) {
      setPropertyValue(sheet, EPropertyId::kPropertyId_ContentType, value);
    }
  }
  return consumed;
}

}  // namespace NsZmpTunneling::NsHttp

}  // namespace zmp
