#include "zmpcore/rtmpmessage.h"

#include <gtest/gtest.h>

#include "zmpcore/testing/testutil.h"

using namespace zmp;

namespace {

using coretest::Buffer;
using coretest::Bytes;
using coretest::Message;

TEST(RtmpMessage, CreateSetsHeaderFieldsAndTakesPayload) {
  auto payload = Buffer({1, 2, 3});
  auto message = IRtmpMessage::Create(std::move(payload), EMessageType::kMessageType_Video, 7, 1234);
  EXPECT_FALSE(payload);
  EXPECT_EQ(message->getMessageType(), EMessageType::kMessageType_Video);
  EXPECT_EQ(message->GetStreamId(), 7u);
  EXPECT_EQ(message->getMessageLength(), 3u);
  EXPECT_EQ(message->getMessageTime(), 1234u);
  EXPECT_EQ(message->getConsumedLength(), 0xFFFFFFFFu);
  EXPECT_EQ(coretest::ToBytes(message->getBuffer()), (Bytes{1, 2, 3}));

  auto empty = IRtmpMessage::Create(nullptr, EMessageType::kMessageType_CommandAmf0, 0, 0);
  EXPECT_EQ(empty->getMessageLength(), 0u);
  EXPECT_FALSE(empty->getBuffer());
}

TEST(RtmpMessage, HeaderFieldsKeepTheirWidths) {
  auto message = Message(EMessageType::kMessageType_Audio, 0, 0, {});
  message->SetStreamID(0x01020304);
  EXPECT_EQ(message->GetStreamId(), 0x020304u);
  message->setMessageLength(0x01000000);
  EXPECT_EQ(message->getMessageLength(), 0u);
  message->setMessageTime(0x12345678);
  EXPECT_EQ(message->getMessageTime(), 0x12345678u);
  // Full 32 bits of time survive; the length field never changes the payload.
  message->setMessageLength(5);
  EXPECT_FALSE(message->getBuffer());
}

struct CodecCase {
  EMessageType type;
  Bytes payload;
  unsigned codec;
  bool videoConfig;
  bool audioConfig;
};

void PrintTo(const CodecCase& c, std::ostream* os) {
  *os << "type " << static_cast<unsigned>(c.type) << " first byte "
      << (c.payload.empty() ? -1 : static_cast<int>(c.payload[0])) << " size " << c.payload.size()
      << (c.payload.size() > 1 ? " second " + std::to_string(c.payload[1]) : std::string());
}

class RtmpMessageCodec : public ::testing::TestWithParam<CodecCase> {};

TEST_P(RtmpMessageCodec, ReadsCodecAndConfigurationRecord) {
  const CodecCase& c = GetParam();
  auto message = Message(c.type, 1, 0, c.payload);
  EXPECT_EQ(message->getCodecType(), c.codec);
  EXPECT_EQ(message->isVideoDecoderConfigRecord(), c.videoConfig);
  EXPECT_EQ(message->isAudioDecoderConfigRecord(), c.audioConfig);
}

constexpr auto kVideo = EMessageType::kMessageType_Video;
constexpr auto kAudio = EMessageType::kMessageType_Audio;

INSTANTIATE_TEST_SUITE_P(
    Table, RtmpMessageCodec,
    ::testing::Values(CodecCase{kVideo, {0x17, 0x00, 0, 0, 0}, RtmpMessage::kCodecH264, true, false},
                      CodecCase{kVideo, {0x17, 0x00, 0, 0}, RtmpMessage::kCodecH264, false, false},
                      CodecCase{kVideo, {0x17, 0x01, 0, 0, 0}, RtmpMessage::kCodecH264, false, false},
                      CodecCase{kVideo, {0x22, 0x00, 0, 0, 0}, RtmpMessage::kCodecH263, false, false},
                      CodecCase{kVideo, {0x14}, RtmpMessage::kCodecVP6F, false, false},
                      CodecCase{kVideo, {0x15}, RtmpMessage::kCodecVP6A, false, false},
                      CodecCase{kVideo, {0x13}, 0, false, false},
                      CodecCase{kAudio, {0xAF, 0x00}, RtmpMessage::kCodecAac, false, true},
                      CodecCase{kAudio, {0xAF, 0x01}, RtmpMessage::kCodecAac, false, false},
                      CodecCase{kAudio, {0xAF}, RtmpMessage::kCodecAac, false, false},
                      CodecCase{kAudio, {0x2F}, RtmpMessage::kCodecMp3, false, false},
                      CodecCase{kAudio, {0x6F}, RtmpMessage::kCodecNellymoser, false, false},
                      CodecCase{kAudio, {0x4F}, RtmpMessage::kCodecNellymoser, false, false},
                      CodecCase{kAudio, {0xBF}, RtmpMessage::kCodecSpeex, false, false},
                      CodecCase{kAudio, {0x7F}, 0, false, false},
                      CodecCase{kAudio, {}, 0, false, false},
                      CodecCase{EMessageType::kMessageType_DataAmf0, {0x17, 0x00, 0, 0, 0}, 0, false, false}));

TEST(RtmpMessage, CloneCopiesPayloadAndHeaderButNotQueueState) {
  auto message = Message(EMessageType::kMessageType_Video, 3, 99, {9, 8, 7});
  message->setTransactionId(5);
  message->setConsumedLength(2);
  auto clone = message->Clone();
  EXPECT_EQ(clone->getMessageType(), EMessageType::kMessageType_Video);
  EXPECT_EQ(clone->GetStreamId(), 3u);
  EXPECT_EQ(clone->getMessageTime(), 99u);
  EXPECT_EQ(clone->getConsumedLength(), 0xFFFFFFFFu);
  EXPECT_EQ(clone->getTransactionId(), 0u);
  EXPECT_NE(clone->getBuffer(), message->getBuffer());
  EXPECT_EQ(coretest::ToBytes(clone->getBuffer()), (Bytes{9, 8, 7}));

  // A header length of 0 means no payload, whatever buffer the message holds.
  message->setMessageLength(0);
  EXPECT_FALSE(message->Clone()->getBuffer());
}

TEST(RtmpMessage, ChunkSizeIsBigEndianAndShortPayloadThrows) {
  EXPECT_EQ(Message(EMessageType::kMessageType_SetChunkSize, 0, 0, {0, 0, 0x10, 0})->getChunkSize(), 4096u);
  EXPECT_THROW(Message(EMessageType::kMessageType_SetChunkSize, 0, 0, {0, 0, 0x10})->getChunkSize(), Exception);
}

TEST(RtmpMessageDeathTest, ConsumedBeyondLengthStops) {
  auto message = Message(EMessageType::kMessageType_Video, 1, 0, {1, 2});
  EXPECT_DEATH(message->setConsumedLength(3), "consumed <= getMessageLength\\(\\)");
}

}  // namespace
