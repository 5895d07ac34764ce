// Media value types: audio and video message headers, PCM packets and pixel buffers.
#include "bridge_media/AudioPacket.h"
#include "bridge_media/MediaMessages.h"
#include "bridge_media/MemoryBitmap.h"

#include <gsl/gsl>
#include <gtest/gtest.h>

#include <vector>

namespace {
std::byte* copyOf(std::initializer_list<int> bytes) {
  auto* data = new std::byte[bytes.size()];
  size_t i = 0;
  for (int b : bytes) data[i++] = static_cast<std::byte>(b);
  return data;
}
}  // namespace

TEST(MediaMessagesTest, AudioHeaderByte) {
  struct Case {
    int header;
    TAudioCodec codec;
    int rate, bits, channels;
  } cases[] = {
      {0x0E, kAudioPcmPlatform, 44100, 16, 1}, {0x0F, kAudioPcmPlatform, 44100, 16, 2},
      {0x52, kAudioNelly8, 8000, 16, 1},       {0xC0, kAudioOpus, 48000, 16, 1},
      {0x62, kAudioNelly, 5512, 16, 1},        {0x6E, kAudioNelly, 44100, 16, 1},
      {0xB2, kAudioSpeex, 16000, 16, 1},       {0x90, kAudioUnknown, 5512, 8, 1},
      {0xD0, kAudioUnknown, 5512, 8, 1},       {0xA7, kAudioAac, 11025, 16, 2},
  };
  for (const auto& c : cases) {
    CSoundDescriptor d(c.header);
    EXPECT_EQ(d.codec(), c.codec) << c.header;
    EXPECT_EQ(d.rate(), c.rate) << c.header;
    EXPECT_EQ(d.bitPerSample(), c.bits) << c.header;
    EXPECT_EQ(d.channels(), c.channels) << c.header;
  }
  EXPECT_EQ(CSoundDescriptor(0xC0), CSoundDescriptor(0xC2));  // both 16-bit, 48000
  EXPECT_FALSE(CSoundDescriptor(0x0E) == CSoundDescriptor(0x0F));
  EXPECT_FALSE(CSoundDescriptor(0x0E) == CSoundDescriptor(0x0C));  // 8-bit
}

TEST(MediaMessagesTest, AudioPayloadBehindTheHeader) {
  CAudioMessage aac(std::chrono::milliseconds(5), {copyOf({0xAF, 0x01, 1, 2, 3}), 5}, true);
  EXPECT_EQ(aac.audioDataLen(), 3u);
  EXPECT_EQ(aac.audioData(), aac.rawData() + 2);
  CAudioMessage opus(std::chrono::milliseconds(0), {copyOf({0xC0, 1, 2, 3, 4}), 5}, true);
  EXPECT_EQ(opus.audioDataLen(), 4u);
  CAudioMessage mp38k(std::chrono::milliseconds(0), {copyOf({0xE0, 1, 2}), 3}, true);
  EXPECT_EQ(mp38k.audioData(), nullptr);
  EXPECT_EQ(mp38k.audioDataLen(), 0u);
  CAudioMessage shortAac(std::chrono::milliseconds(0), {copyOf({0xAF}), 1}, true);
  EXPECT_EQ(shortAac.audioDataLen(), 0u);
  CAudioMessage empty(std::chrono::milliseconds(0), {nullptr, 9}, false);
  EXPECT_EQ(empty.rawLen(), 0u);
  EXPECT_EQ(empty.codec(), kAudioPcmPlatform);
}

TEST(MediaMessagesTest, VideoHeaderBytes) {
  struct Case {
    std::vector<int> bytes;
    TVideoCodec codec;
    bool key;
    size_t payloadOffset;  // 0: no payload
  } cases[] = {
      {{0x14, 0x00, 9}, kVideoVp6, true, 1},       {{0x24, 0x00, 9}, kVideoVp6, false, 1},
      {{0x14, 0x02, 9}, kVideoVp8AsVp6, true, 2},  {{0x14, 0x01, 9}, kVideoVp6, true, 1},
      {{0x24, 0xA0, 9}, kVideoVp6, false, 1},
      {{0x14}, kVideoNone, true, 0},               {{0x32, 1}, kVideoSorenson, false, 1},
      {{0x17, 0, 0, 0, 0, 7}, kVideoAvc, true, 5}, {{0x1F, 1}, kVideoNone, true, 0},
  };
  for (const auto& c : cases) {
    auto* data = new std::byte[c.bytes.size()];
    for (size_t i = 0; i < c.bytes.size(); ++i) data[i] = static_cast<std::byte>(c.bytes[i]);
    CVideoMessage message(std::chrono::milliseconds(0), {data, c.bytes.size()}, true);
    EXPECT_EQ(message.codec(), c.codec) << c.bytes[0];
    EXPECT_EQ(message.isKeyFrame(), c.key) << c.bytes[0];
    if (c.payloadOffset == 0) {
      EXPECT_EQ(message.videoData(), nullptr);
    } else {
      EXPECT_EQ(message.videoData(), data + c.payloadOffset);
      EXPECT_EQ(message.videoDataLen(), c.bytes.size() - c.payloadOffset);
    }
  }
  EXPECT_EQ(codecFromStr(L"VP6"), std::make_pair(true, kVideoVp6));
  EXPECT_EQ(codecFromStr(L"vp8AsVp6"), std::make_pair(true, kVideoVp8AsVp6));
  EXPECT_EQ(codecFromStr(L"h264").first, false);
}

TEST(MediaMessagesTest, AudioPacketsCountFramesAndRoundedMilliseconds) {
  std::vector<std::byte> pcm(1920, std::byte{7});
  auto packet = IAudioPacket::createFromBuffer(pcm.data(), pcm.size(), 48000, 1, sampleInt16, packingInterleaved);
  EXPECT_EQ(packet->sampleCount(), 960u);
  EXPECT_EQ(packet->duration(), std::chrono::milliseconds(20));
  EXPECT_NE(packet->audioData(), pcm.data());  // its own copy
  EXPECT_EQ(packet->audioData()[0], std::byte{7});
  auto odd = IAudioPacket::create(2048, 44100, 1, sampleInt16, packingInterleaved);
  EXPECT_EQ(odd->sampleCount(), 1024u);
  EXPECT_EQ(odd->duration(), std::chrono::milliseconds(23));  // 23.2 ms
  auto mp3 = IAudioPacket::create(1152 * 4, 44100, 2, sampleInt16, packingInterleaved);
  EXPECT_EQ(mp3->duration(), std::chrono::milliseconds(26));  // 26.1 ms
  auto half = IAudioPacket::create(2 * 441 * 2 + 2 * 2, 44100, 2, sampleInt16, packingInterleaved);
  EXPECT_EQ(half->duration(), std::chrono::milliseconds(10));  // 10.05 ms
  auto view = IAudioPacket::createFromNonOwningBuffer(pcm.data(), 16, 8000, 2, sampleFloat, packingInterleaved);
  EXPECT_EQ(view->audioData(), pcm.data());
  EXPECT_EQ(view->sampleCount(), 2u);
  EXPECT_EQ(IAudioPacket::create(0, 48000, 1, sampleInt16, packingInterleaved)->audioData(), nullptr);
}

TEST(MediaMessagesTest, BitmapsPadRowsAndSwapChannels) {
  EXPECT_EQ(CMemoryBitmap(641, 1, 24).stride(), 1924u);
  EXPECT_EQ(CMemoryBitmap(640, 1, 24).stride(), 1920u);
  CMemoryBitmap empty(0, 5, 32);
  EXPECT_EQ(empty.rawBuffer().first, nullptr);
  EXPECT_EQ(empty.size(), CSize());

  CMemoryBitmap bitmap(3, 2, 32);
  auto [pixels, bytes] = bitmap.rawBuffer();
  ASSERT_EQ(bytes, 24u);
  for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<std::byte>(i);
  bitmap.prepareForCef();
  EXPECT_EQ(pixels[0], std::byte{2});
  EXPECT_EQ(pixels[2], std::byte{0});
  EXPECT_EQ(pixels[3], std::byte{255});
  bitmap.invertBitmapAlongYAxis();
  EXPECT_EQ(pixels[0], std::byte{10});  // the row's last pixel came first
  EXPECT_EQ(pixels[8], std::byte{2});
  EXPECT_EQ(pixels[12], std::byte{22});  // second row on its own

  CMemoryBitmap copy(1, 1, 24);
  copy.copyBitmap(&bitmap);
  EXPECT_EQ(copy.size(), CSize(3, 2));
  EXPECT_EQ(copy.bitsPerPixel(), 32);
  EXPECT_EQ(copy.rawBuffer().first[0], std::byte{10});
  copy.resizeBitmap(3, 2, 0);  // unchanged
  EXPECT_EQ(copy.rawBuffer().first[0], std::byte{10});
}
