// The sample-rate converter: its output positions and carried fractions, the stream length over
// many blocks, stereo frame by frame, refusals, and its tones against speexdsp and libswresample.
#include "audio_base/AudioResampler.h"
#include "audio_base/testing/PeerResamplers.h"
#include "audio_base/testing/Tones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <cstring>
#include <numbers>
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

TEST(AudioResamplerTest, CountsAndCarriesOfOneBlock) {
  auto up3 = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, 16000, 48000);
  EXPECT_EQ(run(*up3, std::vector<int16_t>{0, 300}).size(), 6u);

  auto up = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, 44100, 48000);
  EXPECT_EQ(run(*up, ramp(441, 10)).size(), 480u);
  EXPECT_EQ(static_cast<details::CResampler&>(*up).carry(), 0.0);

  auto down3 = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, 48000, 16000);
  for (int block = 0; block < 3; ++block) {
    EXPECT_EQ(run(*down3, ramp(480, 1)).size(), 160u);
    EXPECT_EQ(static_cast<details::CResampler&>(*down3).carry(), 0.0);
  }

  auto half = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, 22050, 11025);
  const size_t sizes[] = {221, 220, 221, 220};
  const double carries[] = {-0.5, 0.0, -0.5, 0.0};
  for (int block = 0; block < 4; ++block) {
    EXPECT_EQ(run(*half, ramp(441, 1)).size(), sizes[block]);
    EXPECT_EQ(static_cast<details::CResampler&>(*half).carry(), carries[block]);
  }
}

// Output frame o lies at input frame o * in / out - latency, across uneven blocks: a ramp (which
// the filter passes unchanged) comes out as the ramp's value there, and a constant stream as
// itself from the first frame on.
TEST(AudioResamplerTest, OutputFramesLieAtTheirInputPositions) {
  struct Case {
    unsigned in, out;
  } cases[] = {{16000, 48000}, {44100, 48000}, {48000, 16000}, {22050, 11025}, {48000, 44100}, {8000, 44100}};
  constexpr double kStart = -20000;
  std::vector<int16_t> input(40000);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(kStart + static_cast<double>(i));
  for (const auto& c : cases) {
    auto r = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, c.in, c.out);
    const double latency = static_cast<double>(static_cast<details::CResampler&>(*r).latency());
    std::vector<int16_t> out;
    for (size_t at = 0, n = 0; at < input.size(); at += n) {
      n = std::min(input.size() - at, c.in / 100 + at % 13);
      const auto part = run(*r, std::vector<int16_t>(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + n)));
      out.insert(out.end(), part.begin(), part.end());
    }
    size_t checked = 0;
    for (size_t o = 0; o < out.size(); ++o) {
      const double position = static_cast<double>(o) * c.in / c.out - latency;
      if (position < 2 * latency) continue;  // the corner of the start rings for a filter length
      ASSERT_NEAR(out[o], kStart + position, 1.0) << c.in << "->" << c.out << " at " << o;
      ++checked;
    }
    EXPECT_GT(checked, out.size() / 2) << c.in << "->" << c.out;

    auto constant = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, c.in, c.out);
    for (int16_t v : run(*constant, std::vector<int16_t>(c.in / 100, -1234))) ASSERT_EQ(v, -1234) << c.in << "->" << c.out;
  }
}

// 8- and 32-bit samples convert at their own scale: a half-scale tone keeps its level, full-scale
// squares clip at the type's range instead of wrapping, and a full-scale constant stays.
TEST(AudioResamplerTest, WiderAndNarrowerSamples) {
  auto check = [](auto zero, unsigned in, unsigned out) {
    using T = decltype(zero);
    const double full = std::numeric_limits<T>::max();
    const std::string name = std::to_string(sizeof(T) * 8) + " bit " + std::to_string(in) + "->" + std::to_string(out);
    auto r = IAudioResampler::createResampler(sizeof(T) == 1 ? sampleInt8 : sampleInt32, packingInterleaved, 1, in, out);
    std::vector<T> signal(in);
    for (size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<T>(full / 2 * std::sin(2 * std::numbers::pi * 500 * i / in));
    const auto toned = run(*r, signal);
    std::vector<double> values(toned.begin() + out / 10, toned.end() - out / 10);
    for (double& v : values) v /= full;
    const auto fit = audio_testing::fitTone(values, 500, out);
    EXPECT_NEAR(fit.amplitude, 0.5, 0.01) << name;
    EXPECT_GT(fit.snrDb, sizeof(T) == 1 ? 35 : 80) << name;

    // 100 Hz squares at full scale: away from the edges every output has the half-cycle's sign.
    auto squares = IAudioResampler::createResampler(sizeof(T) == 1 ? sampleInt8 : sampleInt32, packingInterleaved, 1, in, out);
    for (size_t i = 0; i < signal.size(); ++i) signal[i] = (i * 200 / in) % 2 == 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    const auto squared = run(*squares, signal);
    const double latency = static_cast<double>(static_cast<details::CResampler&>(*squares).latency());
    for (size_t o = 0; o < squared.size(); ++o) {
      const double position = static_cast<double>(o) * in / out - latency;
      const double cycle = std::fmod(position * 200 / in, 2.0);
      if (position < 0 || (std::abs(cycle - 0.5) > 0.25 && std::abs(cycle - 1.5) > 0.25)) continue;
      ASSERT_EQ(squared[o] > 0, cycle < 1.0) << name << " at " << o;
      ASSERT_GT(std::abs(static_cast<double>(squared[o])), full * 0.9) << name << " at " << o;
    }
    auto constant = IAudioResampler::createResampler(sizeof(T) == 1 ? sampleInt8 : sampleInt32, packingInterleaved, 1, in, out);
    // Filtered in float: 32-bit samples keep 24 bits.
    for (T v : run(*constant, std::vector<T>(in / 100, std::numeric_limits<T>::min())))
      ASSERT_NEAR(v, std::numeric_limits<T>::min(), full * 1e-6) << name;
  };
  check(int8_t{}, 8000, 32000);
  check(int8_t{}, 48000, 24000);
  check(int32_t{}, 24000, 48000);
  check(int32_t{}, 48000, 24000);
}

// A left tone beside a constant right channel over fractional ratios: nothing leaks across.
TEST(AudioResamplerTest, StereoIsConvertedFrameByFrame) {
  const auto left = audio_testing::toInt16(audio_testing::tone(1000, 44100, 4410, 0.5));
  std::vector<int16_t> interleaved;
  for (int16_t s : left) interleaved.insert(interleaved.end(), {s, -1000});
  for (auto [in, out] : {std::pair{44100u, 48000u}, std::pair{44100u, 16000u}}) {
    auto r = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 2, in, out);
    const auto result = convertStream(*r, interleaved, 441, 2);
    ASSERT_EQ(result.size() % 2, 0u);
    for (size_t i = 1; i < result.size(); i += 2) ASSERT_EQ(result[i], -1000) << in << "->" << out << " at " << i;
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

// A tone comes out of ours where speexdsp and libswresample put it, at their level.
TEST(AudioResamplerTest, TonesAgreeWithSpeexdspAndLibswresample) {
  struct Case {
    unsigned in, out;
    double tone;
    double minSnrDb;
  } cases[] = {{44100, 48000, 1000, 80}, {16000, 48000, 1000, 80}, {48000, 16000, 1000, 80}, {44100, 16000, 1000, 80}};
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

// On every conversion the microphones, players, codecs and the echo canceller use: tones in the
// pass band keep their level with an SNR of 80 dB or more (for up-sampling that includes their
// images), images lie 70 dB down, and a tone above the output's Nyquist frequency leaves at
// most -70 dB of aliases.
TEST(AudioResamplerTest, AliasesAndImagesStayBelowTheBounds) {
  struct Case {
    unsigned in, out;
  } cases[] = {{48000, 16000}, {48000, 8000},  {48000, 11025}, {48000, 22050}, {48000, 44100},
               {44100, 16000}, {96000, 48000}, {44100, 48000}, {22050, 48000}, {16000, 48000},
               {11025, 48000}, {8000, 48000},  {48000, 96000}};
  constexpr double kAmplitude = 0.5;
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.in) + "->" + std::to_string(c.out);
    const double nyquist = std::min(c.in, c.out) / 2.0;
    auto convert = [&](double frequency) {
      auto r = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, c.in, c.out);
      const auto out = convertStream(*r, audio_testing::toInt16(audio_testing::tone(frequency, c.in, c.in, kAmplitude)), c.in / 100, 1);
      const size_t skip = c.out / 10;
      return audio_testing::toDouble(out.data() + skip, out.size() - 2 * skip);
    };
    for (double frequency : {1000.0, std::round(0.75 * nyquist)}) {
      const auto out = convert(frequency);
      const auto fit = audio_testing::fitTone(out, frequency, c.out);
      EXPECT_NEAR(20 * std::log10(fit.amplitude / kAmplitude), 0.0, 0.01) << name << " at " << frequency;
      EXPECT_GT(fit.snrDb, 80) << name << " at " << frequency;
      for (double image : {c.in - frequency, c.in + frequency}) {
        if (c.out <= c.in || image >= c.out / 2.0) continue;
        const double level = audio_testing::toneAmplitude(out, image, c.out);
        EXPECT_LT(20 * std::log10(std::max(level, 1e-12) / kAmplitude), -70) << name << " image of " << frequency;
      }
    }
    if (c.out < c.in) {
      // Above the output's Nyquist frequency and below the input's.
      const double frequency = std::round(std::min(1.25 * c.out / 2.0, (c.out + c.in) / 4.0));
      const double aliases = audio_testing::rms(convert(frequency)) * std::sqrt(2.0);
      EXPECT_LT(20 * std::log10(std::max(aliases, 1e-12) / kAmplitude), -70) << name << " at " << frequency;
    }
  }
}
