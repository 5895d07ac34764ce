// The sample-rate converter: its output positions and carried fractions, the stream length over
// many blocks, stereo frame by frame, refusals, and its tones against speexdsp and libswresample.
#include "audio_base/AudioResampler.h"
#include "audio_base/testing/PeerResamplers.h"
#include "audio_base/testing/Tones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace {
template <typename T>
std::vector<T> run(IAudioManipulator& stage, const std::vector<T>& in, bool* accepted = nullptr) {
  CBuffer<std::byte> out(0);
  const bool ok = stage.manipulate({reinterpret_cast<const std::byte*>(in.data()), in.size() * sizeof(T)}, &out);
  if (accepted != nullptr) *accepted = ok;
  std::vector<T> samples(out.unread() / sizeof(T));
  if (!samples.empty()) std::memcpy(samples.data(), out.data(), samples.size() * sizeof(T));
  return samples;
}

std::vector<int16_t> ramp(size_t n, int step) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(static_cast<int>(i) * step);
  return v;
}

// The whole signal through the converter in blocks of `block` frames.
std::vector<int16_t> convertStream(IAudioResampler& r, const std::vector<int16_t>& in, size_t block, unsigned channels) {
  std::vector<int16_t> out;
  for (size_t at = 0; at < in.size(); at += block * channels) {
    const size_t n = std::min(block * channels, in.size() - at);
    const auto part = run(r, std::vector<int16_t>(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + n)));
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}
}  // namespace

TEST(AudioResamplerTest, PositionsOfOneBlock) {
  auto up3 = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, 16000, 48000);
  EXPECT_EQ(run(*up3, std::vector<int16_t>{0, 300}), (std::vector<int16_t>{0, 100, 200, 300, 300, 300}));
  EXPECT_EQ(run(*up3, std::vector<int16_t>{0, -301}), (std::vector<int16_t>{0, -100, -200, -301, -301, -301}));

  // 44100 to 48000: 441 samples land on floor(i * 480 / 441), the gaps interpolated.
  auto up = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, 44100, 48000);
  const auto in = ramp(441, 10);
  const auto out = run(*up, in);
  ASSERT_EQ(out.size(), 480u);
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i * 480 / 441], in[i]) << i;
  EXPECT_EQ(out[479], in[440]);
  for (size_t i = 1; i < out.size(); ++i) EXPECT_GE(out[i], out[i - 1]);
  EXPECT_EQ(static_cast<details::CResampler&>(*up).carry(), 0.0);

  auto down3 = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, 48000, 16000);
  for (int block = 0; block < 3; ++block) {
    const auto d = run(*down3, ramp(480, 1));
    ASSERT_EQ(d.size(), 160u);
    for (size_t k = 0; k < d.size(); ++k) EXPECT_EQ(d[k], static_cast<int16_t>(3 * k + 2));
    EXPECT_EQ(static_cast<details::CResampler&>(*down3).carry(), 0.0);
  }

  auto half = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, 22050, 11025);
  const size_t sizes[] = {221, 220, 221, 220};
  const double carries[] = {-0.5, 0.0, -0.5, 0.0};
  for (int block = 0; block < 4; ++block) {
    const auto h = run(*half, ramp(441, 1));
    EXPECT_EQ(h.size(), sizes[block]);
    EXPECT_EQ(h[0], 1);  // the last of each pair
    EXPECT_EQ(static_cast<details::CResampler&>(*half).carry(), carries[block]);
  }
}

TEST(AudioResamplerTest, WiderAndNarrowerSamples) {
  auto up8 = IAudioResampler::createResampler(sampleInt8, packingInterleaved, 1, 8000, 32000);
  EXPECT_EQ(run(*up8, std::vector<int8_t>{-128, 127}), (std::vector<int8_t>{-128, -65, -1, 63, 127, 127, 127, 127}));
  // The products of 32-bit samples do not overflow; values stay between their neighbours.
  auto up32 = IAudioResampler::createResampler(sampleInt32, packingInterleaved, 1, 24000, 48000);
  EXPECT_EQ(run(*up32, std::vector<int32_t>{INT32_MIN, INT32_MAX}),
            (std::vector<int32_t>{INT32_MIN, -1, INT32_MAX, INT32_MAX}));
  auto down32 = IAudioResampler::createResampler(sampleInt32, packingInterleaved, 1, 48000, 24000);
  EXPECT_EQ(run(*down32, std::vector<int32_t>{1, 2, 3, 4}), (std::vector<int32_t>{2, 4}));
}

TEST(AudioResamplerTest, StereoIsConvertedFrameByFrame) {
  auto up = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 2, 16000, 48000);
  EXPECT_EQ(run(*up, std::vector<int16_t>{0, 1000, 300, 1000}),
            (std::vector<int16_t>{0, 1000, 100, 1000, 200, 1000, 300, 1000, 300, 1000, 300, 1000}));
  // A left tone and a silent right channel over a fractional ratio: nothing leaks across.
  const auto left = audio_testing::toInt16(audio_testing::tone(1000, 44100, 4410, 0.5));
  std::vector<int16_t> interleaved;
  for (int16_t s : left) interleaved.insert(interleaved.end(), {s, 0});
  for (auto [in, out] : {std::pair{44100u, 48000u}, std::pair{44100u, 16000u}}) {
    auto r = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 2, in, out);
    const auto result = convertStream(*r, interleaved, 441, 2);
    ASSERT_EQ(result.size() % 2, 0u);
    for (size_t i = 1; i < result.size(); i += 2) ASSERT_EQ(result[i], 0) << in << "->" << out << " at " << i;
    const auto l = audio_testing::toDouble(result.data(), result.size(), 2);
    EXPECT_NEAR(audio_testing::strongestFrequency(l, out, 200, 4000, 10), 1000, 10);
  }
}

TEST(AudioResamplerTest, StreamLengthFollowsTheRatioOverManyBlocks) {
  struct Case {
    unsigned in, out;
    size_t block;
  } cases[] = {{44100, 48000, 512}, {48000, 44100, 480}, {44100, 16000, 512}, {22050, 8000, 333},
               {8000, 44100, 160},  {96000, 11025, 1000}, {11025, 48000, 441}};
  for (const auto& c : cases) {
    auto r = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, c.in, c.out);
    const auto& cr = static_cast<details::CResampler&>(*r);
    size_t inFrames = 0;
    size_t outFrames = 0;
    for (int i = 0; i < 2000; ++i) {
      const size_t n = c.block + static_cast<size_t>(i % 7);  // uneven blocks
      outFrames += run(*r, std::vector<int16_t>(n, 7)).size();
      inFrames += n;
      ASSERT_LT(std::abs(cr.carry()), 1.0);
    }
    const double exact = static_cast<double>(inFrames) * c.out / c.in;
    EXPECT_LT(std::abs(static_cast<double>(outFrames) - exact), 1.0) << c.in << "->" << c.out;
  }
}

TEST(AudioResamplerTest, RefusalsCopiesAndPartialSamples) {
  const std::vector<float> floats = {0.25f, -1.0f, 0.5f};
  bool ok = false;
  auto same = IAudioResampler::createResampler(sampleFloat, packingInterleaved, 1, 48000, 48000);
  EXPECT_EQ(run(*same, floats, &ok), floats);
  EXPECT_TRUE(ok);
  auto floatRate = IAudioResampler::createResampler(sampleFloat, packingInterleaved, 1, 44100, 48000);
  CBuffer<std::byte> untouched(3);
  EXPECT_FALSE(floatRate->manipulate({reinterpret_cast<const std::byte*>(floats.data()), 12}, &untouched));
  EXPECT_EQ(untouched.size, 3u);
  for (auto type : {sampleDouble, static_cast<TAudioSampleType>(9)}) {
    auto r = IAudioResampler::createResampler(type, packingInterleaved, 1, 8000, 16000);
    run(*r, std::vector<int16_t>{1, 2, 3, 4}, &ok);
    EXPECT_FALSE(ok);
  }
  auto planar = IAudioResampler::createResampler(sampleInt16, static_cast<TSamplePacking>(1), 1, 8000, 16000);
  run(*planar, std::vector<int16_t>{1, 2}, &ok);
  EXPECT_FALSE(ok);
  auto noChannels = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 0, 8000, 16000);
  run(*noChannels, std::vector<int16_t>{1, 2}, &ok);
  EXPECT_FALSE(ok);

  // A stray byte is left out; a block without a whole sample gives nothing and keeps the carry.
  auto up = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, 44100, 48000);
  const std::vector<int16_t> two = {100, 200, 0x7F7F};
  CBuffer<std::byte> out(0);
  ASSERT_TRUE(up->manipulate({reinterpret_cast<const std::byte*>(two.data()), 5}, &out));
  EXPECT_EQ(out.unread(), 4u);
  const double carry = static_cast<details::CResampler&>(*up).carry();
  ASSERT_TRUE(up->manipulate({reinterpret_cast<const std::byte*>(two.data()), 1}, &out));
  EXPECT_EQ(out.unread(), 0u);
  EXPECT_EQ(static_cast<details::CResampler&>(*up).carry(), carry);
  auto stereoSame = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 2, 8000, 8000);
  ASSERT_TRUE(stereoSame->manipulate({reinterpret_cast<const std::byte*>(two.data()), 6}, &out));
  EXPECT_EQ(out.unread(), 4u);

  const auto d = up->getInputDescr();
  EXPECT_EQ(d.sampleType, sampleInt16);
  EXPECT_EQ(d.rate, 44100u);
  EXPECT_EQ(d.channels, 1);
  EXPECT_EQ(up->getOutputDescr().rate, 48000u);
  EXPECT_EQ(up->inRate(), 44100u);
  EXPECT_EQ(up->outRate(), 48000u);
}

// A tone comes out of ours where speexdsp and libswresample put it, at their level. Samples land
// on whole output positions, up to one output sample early, which bounds the SNR of a 1 kHz
// tone near 30 dB where the ratio is not whole.
TEST(AudioResamplerTest, TonesAgreeWithSpeexdspAndLibswresample) {
  struct Case {
    unsigned in, out;
    double tone;
    double minSnrDb;
  } cases[] = {{44100, 48000, 1000, 25}, {16000, 48000, 1000, 30}, {48000, 16000, 1000, 80}, {44100, 16000, 1000, 15}};
  for (const auto& c : cases) {
    const auto input = audio_testing::toInt16(audio_testing::tone(c.tone, c.in, c.in, 0.5));
    auto ours = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, c.in, c.out);
    const size_t block = c.in / 100;
    const auto our = convertStream(*ours, input, block, 1);
    audio_testing::CSpeexPeerResampler speex(1, c.in, c.out, 5);
    audio_testing::CSwrPeerResampler swr(1, c.in, c.out);
    std::vector<int16_t> speexOut;
    std::vector<int16_t> swrOut;
    for (size_t at = 0; at < input.size(); at += block) {
      speex.process(input.data() + at, std::min(block, input.size() - at), speexOut);
      swr.process(input.data() + at, std::min(block, input.size() - at), swrOut);
    }
    // The middle of each output, clear of filter start-up.
    auto middle = [&](const std::vector<int16_t>& v) {
      const size_t skip = c.out / 10;
      return audio_testing::toDouble(v.data() + skip, v.size() - 3 * skip);
    };
    const auto fitOurs = audio_testing::fitTone(middle(our), c.tone, c.out);
    const auto fitSpeex = audio_testing::fitTone(middle(speexOut), c.tone, c.out);
    const auto fitSwr = audio_testing::fitTone(middle(swrOut), c.tone, c.out);
    const std::string name = std::to_string(c.in) + "->" + std::to_string(c.out);
    EXPECT_NEAR(static_cast<double>(our.size()), c.out, 1.0) << name;
    EXPECT_NEAR(audio_testing::strongestFrequency(middle(our), c.out, 100, 7900, 5), c.tone, 5) << name;
    EXPECT_NEAR(audio_testing::strongestFrequency(middle(swrOut), c.out, 100, 7900, 5), c.tone, 5) << name;
    EXPECT_NEAR(fitOurs.amplitude, fitSwr.amplitude, 0.01) << name;
    EXPECT_NEAR(fitOurs.amplitude, fitSpeex.amplitude, 0.01) << name;
    EXPECT_GT(fitOurs.snrDb, c.minSnrDb) << name;
    EXPECT_GT(fitSwr.snrDb, 60) << name;
  }
}
