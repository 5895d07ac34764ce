// Our encoders and packetizers against FFmpeg's decoders: what a receiver puts back together from
// the RTP payloads decodes to the picture size and the tone that went in.
#include "webrtc/ImageConverter.h"
#include "webrtc/OpusAudioEncoder.h"
#include "webrtc/Vp8Encoder.h"
#include "webrtc/Vp8Packetizer.h"

#include "audio_base/testing/Tones.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <functional>
#include <memory>

namespace {

using namespace webrtc;

struct Decoder {
  explicit Decoder(AVCodecID id, int rate = 0) {
    const AVCodec* codec = avcodec_find_decoder(id);
    ctx = avcodec_alloc_context3(codec);
    if (rate) {
      ctx->sample_rate = rate;
      av_channel_layout_default(&ctx->ch_layout, 1);
    }
    open = avcodec_open2(ctx, codec, nullptr) == 0;
    frame = av_frame_alloc();
    packet = av_packet_alloc();
  }
  ~Decoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
  // Frames decoded from one packet.
  int decode(const std::vector<std::uint8_t>& data, const std::function<void(const AVFrame&)>& each) {
    av_new_packet(packet, static_cast<int>(data.size()));
    std::memcpy(packet->data, data.data(), data.size());
    int n = 0;
    if (avcodec_send_packet(ctx, packet) == 0) {
      while (avcodec_receive_frame(ctx, frame) == 0) {
        each(*frame);
        ++n;
      }
    }
    av_packet_unref(packet);
    return n;
  }
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool open = false;
};

VideoFrame grey(int width, int height, std::int64_t ms) {
  VideoBuffer packed{width, height, width * 3, PixelFormat::kBgr24,
                     std::make_shared<const std::vector<std::uint8_t>>(static_cast<std::size_t>(width) * 3 * height,
                                                                       static_cast<std::uint8_t>(ms % 200))};
  return {ImageConverter::toI420(packed), ms};
}

// The payloads of one frame put back together as an RFC 7741 receiver does.
std::vector<std::uint8_t> reassemble(const std::vector<RtpPayload>& payloads, bool& startSeen) {
  std::vector<std::uint8_t> frame;
  for (const auto& p : payloads) {
    EXPECT_GE(p.data.size(), Vp8Packetizer::kDescriptorSize);
    if (&p == &payloads.front()) startSeen = (p.data[0] & 0x10) != 0;
    frame.insert(frame.end(), p.data.begin() + Vp8Packetizer::kDescriptorSize, p.data.end());
  }
  return frame;
}

TEST(Vp8Test, PayloadsDecodeToTheSentSizeAndAKeyFrameFollowsARequest) {
  Vp8Encoder encoder({640, 360, 30});
  Vp8Packetizer packetizer;
  Decoder decoder(AV_CODEC_ID_VP8);
  ASSERT_TRUE(decoder.open);
  int decoded = 0;
  std::vector<bool> keys;
  for (int i = 0; i < 12; ++i) {
    if (i == 8) encoder.requestKeyFrame();
    std::vector<EncodedFrame> encoded;
    encoder.process(MediaUnit(grey(640, 360, i * 33)), [&](MediaUnit&& u) { encoded.push_back(std::get<EncodedFrame>(u)); });
    ASSERT_EQ(encoded.size(), 1u);
    keys.push_back(encoded[0].keyFrame);
    EXPECT_EQ(encoded[0].rtpTimestamp, static_cast<std::uint32_t>(i * 33 * 90));
    std::vector<RtpPayload> payloads;
    packetizer.process(MediaUnit(encoded[0]), [&](MediaUnit&& u) { payloads.push_back(std::get<RtpPayload>(u)); });
    ASSERT_FALSE(payloads.empty());
    for (const auto& p : payloads) EXPECT_LE(p.data.size(), Vp8Packetizer::kDefaultMaxPayloadSize);
    EXPECT_TRUE(payloads.back().marker);
    for (std::size_t k = 0; k + 1 < payloads.size(); ++k) EXPECT_FALSE(payloads[k].marker);
    bool start = false;
    decoded += decoder.decode(reassemble(payloads, start), [](const AVFrame& f) {
      EXPECT_EQ(f.width, 640);
      EXPECT_EQ(f.height, 360);
    });
    EXPECT_TRUE(start);
  }
  EXPECT_EQ(decoded, 12);
  EXPECT_TRUE(keys[0]);
  EXPECT_FALSE(keys[1]);
  EXPECT_TRUE(keys[8]);
}

TEST(Vp8Test, ASizeChangeStartsAgainWithAKeyFrame) {
  Vp8Encoder encoder({320, 180, 30});
  std::vector<EncodedFrame> encoded;
  auto keep = [&](MediaUnit&& u) { encoded.push_back(std::get<EncodedFrame>(u)); };
  encoder.process(MediaUnit(grey(320, 180, 0)), keep);
  encoder.process(MediaUnit(grey(320, 180, 33)), keep);
  encoder.process(MediaUnit(grey(160, 90, 66)), keep);
  ASSERT_EQ(encoded.size(), 3u);
  EXPECT_TRUE(encoded[2].keyFrame);
  EXPECT_EQ(encoded[2].width, 160);
}

TEST(OpusTest, BlocksOfAnyLengthBecomeTwentyMillisecondFramesThatDecodeToTheTone) {
  OpusAudioEncoder encoder({48000, 1});
  ASSERT_TRUE(encoder.valid());
  OpusPacketizer packetizer;
  const auto tone = audio_testing::toInt16(audio_testing::tone(440.0, 48000, 48000, 0.5));
  std::vector<RtpPayload> payloads;
  const std::size_t blockSamples = 700;  // not a multiple of a frame
  for (std::size_t at = 0; at + blockSamples <= tone.size(); at += blockSamples) {
    auto data = std::make_shared<std::vector<std::uint8_t>>(blockSamples * 2);
    std::memcpy(data->data(), tone.data() + at, blockSamples * 2);
    AudioFrame frame{{48000, 1}, data, 20, 0};
    encoder.process(MediaUnit(std::move(frame)), [&](MediaUnit&& u) {
      packetizer.process(std::move(u), [&](MediaUnit&& p) { payloads.push_back(std::get<RtpPayload>(p)); });
    });
  }
  ASSERT_EQ(payloads.size(), (tone.size() / blockSamples * blockSamples) / 960);
  for (std::size_t i = 0; i < payloads.size(); ++i) EXPECT_EQ(payloads[i].rtpTimestamp, i * 960);
  Decoder decoder(AV_CODEC_ID_OPUS, 48000);
  ASSERT_TRUE(decoder.open);
  std::vector<double> decoded;
  for (const auto& p : payloads) {
    decoder.decode(p.data, [&](const AVFrame& f) {
      const auto* samples = reinterpret_cast<const float*>(f.extended_data[0]);
      decoded.insert(decoded.end(), samples, samples + f.nb_samples);
    });
  }
  ASSERT_GT(decoded.size(), 24000u);
  const std::vector<double> middle(decoded.begin() + 12000, decoded.end() - 12000);
  EXPECT_NEAR(audio_testing::strongestFrequency(middle, 48000, 100, 2000, 5), 440.0, 10);
}

}  // namespace
