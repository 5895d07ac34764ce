#include "zmptunneling/httpwrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zmpcommon/exception.h"
#include "zmpcommon/propertysheet.h"

using namespace zmp;

namespace {

using namespace NsZmpTunneling::NsHttp;

std::shared_ptr<IByteBuffer> Bytes(const std::string& text) {
  if (text.empty()) return IByteBuffer::Create();
  auto* data = new std::byte[text.size()];
  std::memcpy(data, text.data(), text.size());
  return IByteBuffer::Create(static_cast<unsigned>(text.size()), data);
}

std::string Text(const std::shared_ptr<IByteBuffer>& buffer) {
  std::string text(buffer->Size(), '\0');
  buffer->CopyTo(reinterpret_cast<std::byte*>(text.data()), buffer->Size());
  return text;
}

std::shared_ptr<IPropertySheet> Request(HttpCommand command) {
  auto sheet = createPropertySheet();
  setPropertyValue(sheet, EPropertyId::kPropertyId_HttpMethod, kHttpMethod_Post);
  setPropertyValue(sheet, EPropertyId::kPropertyId_HttpCommand, command);
  setPropertyValue(sheet, EPropertyId::kPropertyId_HttpVersion, kHttpVer_1_1);
  return sheet;
}

void AddClientHeaders(const std::shared_ptr<IPropertySheet>& sheet) {
  setPropertyValue(sheet, EPropertyId::kPropertyId_CacheControl, std::string("no-cache"));
  setPropertyValue(sheet, EPropertyId::kPropertyId_Connection, std::string("Keep-Alive"));
  setPropertyValue(sheet, EPropertyId::kPropertyId_UserAgent, std::string("Drosck_Zorvel"));
}

TEST(HttpWrapper, OpenRequestBytes) {
  auto sheet = Request(kHttpCommand_Open);
  AddClientHeaders(sheet);
  EXPECT_EQ(Text(CreateRequest(sheet)),
            std::string("POST /open/1 HTTP/1.1\r\n"
                        "Connection: Keep-Alive\r\n"
                        "Cache-Control: no-cache\r\n"
                        "User-Agent: Drosck_Zorvel\r\n"
                        "Content-Length: 1\r\n"
                        "\r\n") +
                std::string(1, '\0'));
}

TEST(HttpWrapper, SendRequestCarriesItsDataAsBody) {
  auto sheet = Request(kHttpCommand_Send);
  setPropertyValue(sheet, EPropertyId::kPropertyId_SessionId, std::string("ABCD"));
  setPropertyValue(sheet, EPropertyId::kPropertyId_SequenceNumber, std::string("12"));
  setPropertyValue(sheet, EPropertyId::kPropertyId_Data, Bytes("0123456789"));
  EXPECT_EQ(Text(CreateRequest(sheet)),
            "POST /send/ABCD/12 HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789");
}

TEST(HttpWrapper, CloseRequestHasContentTypeAndNoHostHeader) {
  auto sheet = Request(kHttpCommand_Close);
  AddClientHeaders(sheet);
  setPropertyValue(sheet, EPropertyId::kPropertyId_SessionId, std::string("id"));
  setPropertyValue(sheet, EPropertyId::kPropertyId_SequenceNumber, std::string("3"));
  setPropertyValue(sheet, EPropertyId::kPropertyId_ContentType, std::string("application/x-zcs"));
  setPropertyValue(sheet, EPropertyId::kPropertyId_HostName, std::string("machine"));
  EXPECT_EQ(Text(CreateRequest(sheet)),
            std::string("POST /close/id/3 HTTP/1.1\r\n"
                        "Connection: Keep-Alive\r\n"
                        "Cache-Control: no-cache\r\n"
                        "Content-Type: application/x-zcs\r\n"
                        "User-Agent: Drosck_Zorvel\r\n"
                        "Content-Length: 1\r\n"
                        "\r\n") +
                std::string(1, '\0'));
}

TEST(HttpWrapper, ResponsesPerCommand) {
  struct Case {
    HttpCommand command;
    const char* data;
    std::string expected;
  };
  const Case cases[] = {
      {kHttpCommand_Open, nullptr, "HTTP/1.1 200 OK\r\nServer: S\r\nContent-Length: 4\r\n\r\nsid\n"},
      {kHttpCommand_Idle, nullptr, "HTTP/1.1 200 OK\r\nServer: S\r\nContent-Length: 1\r\n\r\n\x05"},
      {kHttpCommand_Close, nullptr, "HTTP/1.1 200 OK\r\nServer: S\r\nContent-Length: 1\r\n\r\n\x05"},
      {kHttpCommand_Send, "abc", "HTTP/1.1 200 OK\r\nServer: S\r\nContent-Length: 4\r\n\r\n\x05" "abc"},
      {kHttpCommand_Ident, "xy", "HTTP/1.1 200 OK\r\nServer: S\r\nContent-Length: 2\r\n\r\nxy"},
  };
  for (const auto& c : cases) {
    auto sheet = createPropertySheet();
    setPropertyValue(sheet, EPropertyId::kPropertyId_HttpVersion, kHttpVer_1_1);
    setPropertyValue(sheet, EPropertyId::kPropertyId_HttpCommand, c.command);
    setPropertyValue(sheet, EPropertyId::kPropertyId_StatusCode, std::string("200"));
    setPropertyValue(sheet, EPropertyId::kPropertyId_Server, std::string("S"));
    setPropertyValue(sheet, EPropertyId::kPropertyId_SessionId, std::string("sid"));
    setPropertyValue(sheet, EPropertyId::kPropertyId_StatusByte, std::string("\x05"));
    if (c.data) setPropertyValue(sheet, EPropertyId::kPropertyId_Data, Bytes(c.data));
    EXPECT_EQ(Text(CreateResponse(sheet)), c.expected) << "command " << c.command;
  }
}

TEST(HttpWrapperDeathTest, SendResponseWithoutDataIsAPreconditionViolation) {
  auto sheet = createPropertySheet();
  setPropertyValue(sheet, EPropertyId::kPropertyId_HttpVersion, kHttpVer_1_1);
  setPropertyValue(sheet, EPropertyId::kPropertyId_HttpCommand, kHttpCommand_Send);
  setPropertyValue(sheet, EPropertyId::kPropertyId_StatusCode, std::string("200"));
  EXPECT_DEATH(CreateResponse(sheet), "No data to send");
}

TEST(HttpWrapper, RequestLines) {
  struct Case {
    const char* line;
    unsigned command;
    const char* session;
    unsigned sequence;
  };
  const Case cases[] = {
      {"POST /send/ABCD/12 HTTP/1.1\r\n", kHttpCommand_Send, "ABCD", 12},
      {"POST /idle/x-y+/0 HTTP/1.1\r\n", kHttpCommand_Idle, "x-y+", 0},
      {"POST /close/Q/4294967295 HTTP/1.1\r\n", kHttpCommand_Close, "Q", 4294967295u},
      {"POST /open/1 HTTP/1.1\r\n", kHttpCommand_Open, nullptr, 0},
      {"POST /zcs/ident2 HTTP/1.1\r\n", kHttpCommand_Ident2, nullptr, 0},
      {"POST /zcs/ident HTTP/1.1\r\n", kHttpCommand_Ident, nullptr, 0},
      {"POST /zcs/uInfo HTTP/1.1\r\n", kHttpCommand_UserInfo, nullptr, 0},
  };
  for (const auto& c : cases) {
    auto sheet = createPropertySheet();
    EXPECT_EQ(ProcessRequestLine(Bytes(c.line), sheet), std::strlen(c.line)) << c.line;
    EXPECT_EQ(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_HttpCommand), c.command) << c.line;
    EXPECT_EQ(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_HttpMethod), kHttpMethod_Post);
    EXPECT_EQ(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_HttpVersion), kHttpVer_1_1);
    if (c.session) {
      EXPECT_EQ(getPropertyValue<std::string>(sheet, EPropertyId::kPropertyId_SessionId), c.session);
      EXPECT_EQ(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_SequenceNumber), c.sequence);
    }
  }
}

TEST(HttpWrapper, RefusedRequestLines) {
  const char* lines[] = {
      "GET /idle/ABCD/1 HTTP/1.1\r\n",            // not POST
      "POST /index.html HTTP/1.1\r\nXXXXXXX\r\n",  // no tunnel word in the first 18 bytes
      "POST /x/send/ABCD/1 HTTP/1.1\r\n",          // the word passes the check, the command not
      "POST /send/ABCD/1x HTTP/1.1\r\n",           // sequence number not decimal
      "POST /send/ABCD/99999999999 HTTP/1.1\r\n",  // sequence number too large
      "POST /send/ABCD HTTP/1.1\r\n\r\n",          // no sequence number
  };
  for (const char* line : lines) {
    auto sheet = createPropertySheet();
    EXPECT_THROW(ProcessRequestLine(Bytes(line), sheet), Exception) << line;
  }
}

TEST(HttpWrapper, PartialRequestLineWaitsForMoreBytes) {
  auto sheet = createPropertySheet();
  EXPECT_EQ(ProcessRequestLine(Bytes("POST /se"), sheet), 0u);
  EXPECT_EQ(ProcessRequestLine(Bytes("POST /send/ABCD/12 HT"), sheet), 0u);
}

TEST(HttpWrapper, StatusLine) {
  auto sheet = createPropertySheet();
  EXPECT_EQ(ProcessStatusLine(Bytes("HTTP/1.1 500 Internal Error\r\nrest"), sheet), 29u);
  EXPECT_EQ(getPropertyValue<std::string>(sheet, EPropertyId::kPropertyId_StatusCode), "500");
  EXPECT_EQ(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_HttpVersion), kHttpVer_1_1);
  EXPECT_EQ(ProcessStatusLine(Bytes("HTTP/1.1 200 O"), createPropertySheet()), 0u);
}

TEST(HttpWrapper, HeaderValuesAndNames) {
  auto sheet = createPropertySheet();
  const std::string headers =
      "content-length:5\r\n"          // any case, no space after the colon
      "Server:  ZMPServer/1.0 \r\n"   // white space around the value
      "Cache-Control: no-cache\r\n"
      "X-Other: ignored\r\n"
      "\r\n"
      "BODY";
  EXPECT_EQ(ProcessHeaders(Bytes(headers), sheet), headers.size() - 4);
  EXPECT_TRUE(getPropertyValue<bool>(sheet, EPropertyId::kPropertyId_HeadersComplete));
  EXPECT_EQ(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_ContentLength), 5u);
  EXPECT_EQ(getPropertyValue<std::string>(sheet, EPropertyId::kPropertyId_Server), "ZMPServer/1.0");
  EXPECT_EQ(getPropertyValue<std::string>(sheet, EPropertyId::kPropertyId_CacheControl), "no-cache");
}

TEST(HttpWrapper, IncompleteHeadersConsumeOnlyWholeLines) {
  auto sheet = createPropertySheet();
  EXPECT_EQ(ProcessHeaders(Bytes("Server: a\r\nContent-Len"), sheet), 11u);
  EXPECT_FALSE(getPropertyValue<bool>(sheet, EPropertyId::kPropertyId_HeadersComplete));
}

TEST(HttpWrapper, BadContentLengthIsRefused) {
  for (const char* value : {"", "-1", "12a", "99999999999", "16777217"}) {
    auto sheet = createPropertySheet();
    EXPECT_THROW(ProcessHeaders(Bytes(std::string("Content-Length: ") + value + "\r\n\r\n"), sheet), Exception)
        << value;
  }
}

TEST(HttpWrapper, LinesLongerThanTheLineBufferAreRefused) {
  const std::string longValue(kMaxLineLength, 'a');
  EXPECT_THROW(ProcessHeaders(Bytes("X: " + longValue + "\r\n\r\n"), createPropertySheet()), Exception);
  EXPECT_THROW(ProcessStatusLine(Bytes("HTTP/1.1 200 " + longValue), createPropertySheet()), Exception);
  // The longest line that fits, CR LF included.
  const std::string fits = "X: " + std::string(kMaxLineLength - 5, 'a') + "\r\n\r\n";
  EXPECT_EQ(ProcessHeaders(Bytes(fits), createPropertySheet()), fits.size());
}

TEST(HttpWrapper, GetNextLineNeedsCrLf) {
  char line[kLineBufferSize];
  unsigned length = 0;
  EXPECT_FALSE(GetNextLine(Bytes("\r"), length, line));
  EXPECT_FALSE(GetNextLine(Bytes("abc\ndef"), length, line));
  ASSERT_TRUE(GetNextLine(Bytes("ab\r\ncd"), length, line));
  EXPECT_EQ(length, 4u);
  EXPECT_STREQ(line, "ab\r\n");
}

}  // namespace
