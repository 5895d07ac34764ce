// The codec wrappers' framing: factories, rate-change markers, header bytes and modes,
// the input each encoder takes, block counts of decoded messages and refused input.
#include "bridge_codecs/AudioDecoder.h"
#include "bridge_codecs/AudioEncoder.h"
#include "bridge_codecs/Mp3Decompressor.h"
#include "bridge_codecs/NellyCompressor.h"
#include "bridge_codecs/OpusDecompressor.h"

#include "CodecTestSupport.h"
#include "audio_base/testing/Tones.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <vector>

using codec_testing::message;
using codec_testing::pcmOf;
using codec_testing::TBytes;

namespace {
TMicrophoneMode mode(int32_t rateIndex, bool stereo = false, int32_t bits = 16) { return {rateIndex, stereo, bits}; }

CAudioEncoder& encoderOf(std::unique_ptr<IAudioEncoder>& e) { return static_cast<CAudioEncoder&>(*e); }

std::vector<int16_t> toneAt(unsigned rate, size_t frames, bool stereo = false) {
  return audio_testing::toInt16(audio_testing::tone(1000, rate, frames, 0.5), stereo ? 2 : 1);
}

TAudioBlockView view(const std::vector<int16_t>& pcm) {
  return {reinterpret_cast<const std::byte*>(pcm.data()), pcm.size() * sizeof(int16_t)};
}

TBytes body(const CBuffer<std::byte>& out) {
  const auto* b = reinterpret_cast<const uint8_t*>(out.data());
  return TBytes(b, b + out.unread());
}
}  // namespace

TEST(AudioCodecsTest, FactoriesAndRateChangeMarkers) {
  struct Case {
    int header;
    bool decoder;
  } decoders[] = {{0x42, true}, {0x52, true}, {0x6E, true}, {0x2E, true}, {0xC2, true}, {0xAF, false},
                  {0xB2, false}, {0x0E, false}, {0x72, false}, {0xE2, false}};
  for (const auto& c : decoders) {
    const CSoundDescriptor d(c.header);
    EXPECT_EQ(IAudioDecoder::createDecoder(d) != nullptr, c.decoder) << c.header;
    EXPECT_EQ(IAudioDecoder::isSupportedCodec(d.codec()), c.decoder) << c.header;
  }
  auto decoder = IAudioDecoder::createDecoder(CSoundDescriptor(0x6E));
  EXPECT_TRUE(decoder->supportsCodec(CSoundDescriptor(0x6E)));
  EXPECT_FALSE(decoder->supportsCodec(CSoundDescriptor(0x6A)));

  struct Marker {
    TBytes bytes;
    bool marker;
  } markers[] = {{{0x0F, 0, 0, 0, 0}, true},  {{0x0B, 0, 0, 0, 0}, true},    {{0x0F, 0, 0, 0, 1}, false},
                 {{0x0B, 0, 0, 0, 0, 0}, false}, {{0x0E, 0, 0, 0, 0}, false}, {{0x0F, 0, 0, 0}, false}};
  for (const auto& m : markers) EXPECT_EQ(IAudioDecoder::isRateChangeMsg(*message(m.bytes)), m.marker);

  struct Encoder {
    TAudioCodec asked;
    bool made;
    TAudioCodec codec;
  } encoders[] = {{kAudioNelly16, true, kAudioNelly}, {kAudioNelly8, true, kAudioNelly}, {kAudioNelly, true, kAudioNelly},
                  {kAudioOpus, true, kAudioOpus},     {kAudioRawPcm, true, kAudioRawPcm}, {kAudioSpeex, false, kAudioSpeex},
                  {kAudioMp3, false, kAudioMp3},      {kAudioAac, false, kAudioAac}};
  for (const auto& e : encoders) {
    auto made = IAudioEncoder::createEncoder(e.asked);
    ASSERT_EQ(made != nullptr, e.made) << e.asked;
    if (made) EXPECT_EQ(made->codec(), e.codec);
  }
}

TEST(AudioCodecsTest, HeaderBytesAndModes) {
  struct Case {
    TAudioCodec codec;
    TMicrophoneMode input;
    int header;
    int32_t codecRateIndex;
    bool resampled;
  } cases[] = {
      {kAudioOpus, mode(2), 0xCE, 3, true},         {kAudioOpus, mode(3, true), 0xCF, 3, false},
      {kAudioNelly, mode(2), 0x6E, 2, false},       {kAudioNelly, mode(3), 0x6E, 2, true},
      {kAudioNelly, mode(4), 0x6E, 2, true},        {kAudioNelly, mode(1), 0x6A, 1, false},
      {kAudioNelly, mode(0), 0x66, 0, false},       {kAudioRawPcm, mode(3, true), 0x0F, 3, false},
      {kAudioRawPcm, mode(1), 0x0E, 3, true},       {kAudioRawPcm, mode(3, false, 8), 0x0C, 3, false},
  };
  for (const auto& c : cases) {
    auto e = IAudioEncoder::createEncoder(c.codec);
    ASSERT_TRUE(e->init(c.input)) << c.codec;
    EXPECT_EQ(encoderOf(e).headerByte(), c.header) << c.codec << " " << c.input.rateIndex;
    EXPECT_EQ(encoderOf(e).codecMode().rateIndex, c.codecRateIndex);
    EXPECT_EQ(encoderOf(e).codecMode().stereo, c.input.stereo);
  }
  // Nellymoser takes 16-bit mono, Opus 16-bit samples only.
  EXPECT_FALSE(IAudioEncoder::createEncoder(kAudioNelly)->init(mode(2, true)));
  EXPECT_FALSE(IAudioEncoder::createEncoder(kAudioNelly)->init(mode(2, false, 8)));
  EXPECT_FALSE(IAudioEncoder::createEncoder(kAudioOpus)->init(mode(3, false, 8)));
  EXPECT_FALSE(IAudioEncoder::createEncoder(kAudioNelly)->init(mode(7)));
  EXPECT_EQ(IAudioEncoder::createEncoder(kAudioNelly)->preferredUnitDuration(), std::chrono::milliseconds(33));
  EXPECT_EQ(IAudioEncoder::createEncoder(kAudioOpus)->preferredUnitDuration(), std::chrono::milliseconds(40));
  EXPECT_EQ(IAudioEncoder::createEncoder(kAudioRawPcm)->preferredUnitDuration(), std::chrono::milliseconds(20));
}

TEST(AudioCodecsTest, TheFirstModeStays) {
  auto opus = IAudioEncoder::createEncoder(kAudioOpus);
  ASSERT_TRUE(opus->init(mode(2)));
  ASSERT_TRUE(opus->init(mode(3)));
  EXPECT_EQ(encoderOf(opus).inputMode().rateIndex, 2);
  EXPECT_EQ(encoderOf(opus).requiredData(4000), 3528u);  // 40 ms at 44100 Hz
  EXPECT_EQ(opus->preferredRawAudioLen(), 3840u);
  const auto pcm = toneAt(44100, 1764);
  CBuffer<std::byte> out(0);
  EXPECT_EQ(opus->encode(view(pcm), out), 3528u);  // resampled to 1920 frames: one Opus frame
  ASSERT_GT(out.unread(), 1u);
  EXPECT_EQ(static_cast<int>(out.data()[0]), 0xCE);

  auto raw = IAudioEncoder::createEncoder(kAudioRawPcm);
  ASSERT_TRUE(raw->init(mode(3, true)));
  EXPECT_TRUE(raw->init(mode(1)));
  EXPECT_TRUE(encoderOf(raw).inputMode().stereo);
  EXPECT_EQ(raw->preferredRawAudioLen(), 3840u);
}

TEST(AudioCodecsTest, InputEachEncoderTakes) {
  auto nelly = IAudioEncoder::createEncoder(kAudioNelly);
  ASSERT_TRUE(nelly->init(mode(1)));
  struct Case {
    size_t available, need;
  } equalRates[] = {{2047, 0}, {2048, 2048}, {3000, 2560}, {3001, 2560}, {5000, 4608}};
  for (const auto& c : equalRates) EXPECT_EQ(encoderOf(nelly).requiredData(c.available), c.need) << c.available;
  auto fast = IAudioEncoder::createEncoder(kAudioNelly);
  ASSERT_TRUE(fast->init(mode(3)));  // 48000 Hz coded at 44100 Hz
  EXPECT_EQ(encoderOf(fast).requiredData(2000), 0u);
  EXPECT_EQ(encoderOf(fast).requiredData(4000), 3902u);  // whole samples that give 3584 bytes

  auto opus = IAudioEncoder::createEncoder(kAudioOpus);
  ASSERT_TRUE(opus->init(mode(0, true)));
  EXPECT_EQ(encoderOf(opus).requiredData(1763), 0u);
  EXPECT_EQ(encoderOf(opus).requiredData(1764), 1764u);  // 441 stereo frames

  auto raw = IAudioEncoder::createEncoder(kAudioRawPcm);
  ASSERT_TRUE(raw->init(mode(0)));
  EXPECT_EQ(encoderOf(raw).requiredData(1000), 440u);

  CBuffer<std::byte> out(4);
  EXPECT_EQ(IAudioEncoder::createEncoder(kAudioOpus)->encode(view(toneAt(48000, 1920)), out), 0u);  // no init
  EXPECT_EQ(out.unread(), 0u);
  EXPECT_EQ(opus->encode({nullptr, 0}, out), 0u);
  EXPECT_EQ(opus->encode(view(toneAt(11025, 400)), out), 0u);  // short of 40 ms
}

TEST(AudioCodecsTest, EncodersFrameTheirOutput) {
  auto nelly = IAudioEncoder::createEncoder(kAudioNelly);
  ASSERT_TRUE(nelly->init(mode(1)));
  CBuffer<std::byte> out(0);
  const auto pcm = toneAt(22050, 1500);  // 3000 bytes: five blocks are used
  EXPECT_EQ(nelly->encode(view(pcm), out), 2560u);
  EXPECT_EQ(out.unread(), 1u + 5 * CNellyCompressor::kBlockBytes);
  EXPECT_EQ(static_cast<int>(out.data()[0]), 0x6A);

  // 11025 Hz has no whole number of frames in 20 ms: the converted block still goes out.
  auto raw = IAudioEncoder::createEncoder(kAudioRawPcm);
  ASSERT_TRUE(raw->init(mode(0)));
  size_t frames = 0;
  const auto slow = toneAt(11025, 220);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(raw->encode(view(slow), out), 440u);
    ASSERT_GT(out.unread(), 1u);
    frames += (out.unread() - 1) / 2;
  }
  EXPECT_NEAR(static_cast<double>(frames), 2200.0 * 48000 / 11025, 1.0);
}

TEST(AudioCodecsTest, NellymoserBlocksOfAMessage) {
  auto decoder = IAudioDecoder::createDecoder(CSoundDescriptor(0x6A));
  TBytes shortBody(1 + 63, 0x11);
  shortBody[0] = 0x6A;
  EXPECT_EQ(decoder->decode(*message(shortBody)), nullptr);
  TBytes twoBlocks(1 + 130, 0x5A);
  twoBlocks[0] = 0x6A;
  const auto packet = decoder->decode(*message(twoBlocks));
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(packet->size(), 1024u);
  EXPECT_EQ(packet->rate(), 22050u);
  EXPECT_EQ(packet->channels(), 1u);
  EXPECT_EQ(packet->sampleType(), sampleInt16);
}

TEST(AudioCodecsTest, OpusFramesUpTo120Ms) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  ASSERT_EQ(error, OPUS_OK);
  auto decoder = IAudioDecoder::createDecoder(CSoundDescriptor(0xC3));
  for (int frameSamples : {960, 1920, 2880, 5760}) {
    const auto pcm = toneAt(48000, static_cast<size_t>(frameSamples), true);
    TBytes body(4000);
    const int written = opus_encode(encoder, pcm.data(), frameSamples, body.data() + 1, 3999);
    ASSERT_GT(written, 0);
    body.resize(1 + static_cast<size_t>(written));
    body[0] = 0xC3;
    const auto packet = decoder->decode(*message(body));
    ASSERT_NE(packet, nullptr) << frameSamples;
    EXPECT_EQ(packet->sampleCount(), static_cast<size_t>(frameSamples));
    EXPECT_EQ(packet->channels(), 2u);
    EXPECT_EQ(packet->rate(), 48000u);
  }
  opus_encoder_destroy(encoder);
  EXPECT_EQ(decoder->decode(*message({0xC3})), nullptr);
  EXPECT_EQ(decoder->decode(*message({0xC3, 0xFF, 0xFF, 0xFF})), nullptr);  // refused by libopus
}

TEST(AudioCodecsTest, OurOpusAndNellymoserComeBackThroughOurDecoders) {
  struct Case {
    TAudioCodec codec;
    TMicrophoneMode input;
    int header;
    unsigned rate;
  } cases[] = {{kAudioOpus, mode(3), 0xCE, 48000}, {kAudioNelly, mode(1), 0x6A, 22050}};
  for (const auto& c : cases) {
    auto encoder = IAudioEncoder::createEncoder(c.codec);
    ASSERT_TRUE(encoder->init(c.input));
    auto decoder = IAudioDecoder::createDecoder(CSoundDescriptor(c.header));
    std::vector<int16_t> input = toneAt(c.rate, c.rate);
    std::vector<int16_t> decoded;
    CBuffer<std::byte> out(0);
    size_t at = 0;
    while (size_t used = encoder->encode({reinterpret_cast<const std::byte*>(input.data() + at), (input.size() - at) * 2}, out)) {
      at += used / 2;
      const auto packet = decoder->decode(*message(body(out)));
      ASSERT_NE(packet, nullptr);
      const auto pcm = pcmOf(*packet);
      decoded.insert(decoded.end(), pcm.begin(), pcm.end());
    }
    const auto signal = audio_testing::toDouble(decoded);
    EXPECT_NEAR(audio_testing::strongestFrequency(signal, c.rate, 100, 5000, 10), 1000, 10) << c.codec;
    EXPECT_NEAR(audio_testing::toneAmplitude(signal, 1000, c.rate), 0.5, 0.1) << c.codec;
  }
}
