#include "zmptunneling/httppacketbuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zmpcommon/exception.h"
#include "zmpcommon/propertysheet.h"

using namespace zmp;

namespace {

std::shared_ptr<IByteBuffer> Bytes(const std::string& text) {
  if (text.empty()) return IByteBuffer::Create();
  auto* data = new std::byte[text.size()];
  std::memcpy(data, text.data(), text.size());
  return IByteBuffer::Create(static_cast<unsigned>(text.size()), data);
}

std::string Body(const std::shared_ptr<IPropertySheet>& packet) {
  auto data = getPropertyValue<std::shared_ptr<IByteBuffer>>(packet, EPropertyId::kPropertyId_Data);
  std::string text(data->Size(), '\0');
  data->CopyTo(reinterpret_cast<std::byte*>(text.data()), data->Size());
  return text;
}

const std::string kResponse = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

TEST(HttpPacketBuilder, ResponseFedOneByteAtATime) {
  auto builder = createHttpPacketBuilder();
  for (std::size_t i = 0; i < kResponse.size(); ++i) {
    EXPECT_FALSE(builder->IsPacketAvailable()) << "before byte " << i;
    builder->Construct(Bytes(kResponse.substr(i, 1)), kHttpPacketType_Response);
  }
  ASSERT_TRUE(builder->IsPacketAvailable());
  auto packet = builder->GetHttpPacket();
  EXPECT_EQ(Body(packet), "hello");
  EXPECT_EQ(getPropertyValue<std::string>(packet, EPropertyId::kPropertyId_StatusCode), "200");
  EXPECT_FALSE(builder->IsPacketAvailable());
  EXPECT_EQ(builder->GetHttpPacket(), nullptr);
}

TEST(HttpPacketBuilder, SeveralPacketsInOneBufferAndAcrossSplits) {
  const std::string second = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";
  const std::string stream = kResponse + second + kResponse;
  // Every split point of the stream into two pieces gives the same three packets.
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    auto builder = createHttpPacketBuilder();
    builder->Construct(Bytes(stream.substr(0, split)), kHttpPacketType_Response);
    builder->Construct(Bytes(stream.substr(split)), kHttpPacketType_Response);
    std::string bodies;
    while (auto packet = builder->GetHttpPacket()) bodies += Body(packet) + "|";
    EXPECT_EQ(bodies, "hello|abc|hello|") << "split at " << split;
  }
}

TEST(HttpPacketBuilder, ZeroLengthBodyCompletesAtTheEndOfTheHeaders) {
  auto builder = createHttpPacketBuilder();
  builder->Construct(Bytes("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), kHttpPacketType_Response);
  ASSERT_TRUE(builder->IsPacketAvailable());
  EXPECT_EQ(Body(builder->GetHttpPacket()), "");
}

TEST(HttpPacketBuilder, RequestsAreParsedWithTheirBody) {
  auto builder = createHttpPacketBuilder();
  builder->Construct(Bytes("POST /send/ABCD/12 HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz"
                           "POST /idle/ABCD/13 HTTP/1.1\r\nContent-Length: 1\r\n\r\n"),
                     kHttpPacketType_Request);
  builder->Construct(Bytes(std::string(1, '\0')), kHttpPacketType_Request);
  auto send = builder->GetHttpPacket();
  auto idle = builder->GetHttpPacket();
  ASSERT_TRUE(send && idle);
  EXPECT_EQ(getPropertyValue<unsigned>(send, EPropertyId::kPropertyId_HttpCommand), kHttpCommand_Send);
  EXPECT_EQ(Body(send), "xyz");
  EXPECT_EQ(getPropertyValue<unsigned>(idle, EPropertyId::kPropertyId_SequenceNumber), 13u);
  EXPECT_TRUE(hasPropertyValue(idle, EPropertyId::kPropertyId_ReceiveTime));
}

TEST(HttpPacketBuilder, RefusedInputThrowsAndTheBuilderStartsOver) {
  struct Case {
    const char* what;
    std::string bytes;
    EHttpPacketType type;
  };
  const Case cases[] = {
      {"no Content-Length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello", kHttpPacketType_Response},
      {"oversized Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n", kHttpPacketType_Response},
      {"endless header line", "HTTP/1.1 200 OK\r\nX: " + std::string(2000, 'x'), kHttpPacketType_Response},
      {"endless status line", std::string(1500, 'H'), kHttpPacketType_Response},
      {"not an RTMPT request", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", kHttpPacketType_Request},
  };
  for (const auto& c : cases) {
    auto builder = createHttpPacketBuilder();
    EXPECT_THROW(builder->Construct(Bytes(c.bytes), c.type), Exception) << c.what;
    EXPECT_FALSE(builder->IsPacketAvailable()) << c.what;
    builder->Construct(Bytes(kResponse), kHttpPacketType_Response);
    EXPECT_TRUE(builder->IsPacketAvailable()) << c.what << ": builder did not start over";
  }
}

TEST(HttpPacketBuilder, EndlessLineSplitOverManyCallsIsRefused) {
  auto builder = createHttpPacketBuilder();
  builder->Construct(Bytes("HTTP/1.1 200 OK\r\nX: "), kHttpPacketType_Response);
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) builder->Construct(Bytes(std::string(64, 'x')), kHttpPacketType_Response);
      },
      Exception);
}

}  // namespace
