#include "media_system_audio/SystemAudioConverter.h"

#include "audio_base/testing/Tones.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
std::vector<std::byte> floats(const std::vector<double>& samples, unsigned channels) {
  std::vector<std::byte> bytes(samples.size() * channels * sizeof(float));
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<float>(samples[i]);
    for (unsigned c = 0; c < channels; ++c) std::memcpy(bytes.data() + (i * channels + c) * sizeof v, &v, sizeof v);
  }
  return bytes;
}

std::vector<double> samplesOf(const std::vector<std::byte>& bytes) {
  return audio_testing::toDouble(reinterpret_cast<const int16_t*>(bytes.data()), bytes.size() / 2);
}
}  // namespace

TEST(SystemAudioConverterTest, FloatMonoBlockBecomesHalfTheBytes) {
  TAudioStatus status = -1;
  auto converter = CSystemAudioConverter::create({48000, 1, 32, true}, status);
  ASSERT_TRUE(converter);
  EXPECT_EQ(status, kAudioOk);
  const auto block = floats(audio_testing::tone(1000, 48000, 1024, 0.5), 1);
  ASSERT_EQ(block.size(), 4096u);
  std::vector<std::byte> out;
  ASSERT_TRUE(converter->convert(block.data(), block.size(), out));
  EXPECT_EQ(out.size(), 2048u);
  EXPECT_NEAR(audio_testing::toneAmplitude(samplesOf(out), 1000, 48000), 0.5, 0.01);
}

TEST(SystemAudioConverterTest, OtherRatesAndChannelsComeOutAs48kMono) {
  struct TCase {
    TAudioStreamFormat format;
    size_t frames;
  };
  const TCase cases[] = {
      {{44100, 2, 32, true}, 4410},
      {{48000, 2, 16, false}, 4800},
      {{96000, 1, 32, false}, 9600},
  };
  for (const auto& c : cases) {
    TAudioStatus status = -1;
    auto converter = CSystemAudioConverter::create(c.format, status);
    ASSERT_TRUE(converter) << c.format.sampleRate;
    const auto rate = static_cast<unsigned>(c.format.sampleRate);
    const auto tone = audio_testing::tone(750, rate, c.frames, 0.4);
    std::vector<std::byte> block;
    if (c.format.isFloat) {
      block = floats(tone, c.format.channels);
    } else if (c.format.bitsPerChannel == 16) {
      const auto ints = audio_testing::toInt16(tone, c.format.channels);
      block.resize(ints.size() * 2);
      std::memcpy(block.data(), ints.data(), block.size());
    } else {
      block.resize(tone.size() * 4);
      for (size_t i = 0; i < tone.size(); ++i) {
        const auto v = static_cast<int32_t>(tone[i] * 2147483647.0);
        std::memcpy(block.data() + i * 4, &v, 4);
      }
    }
    std::vector<std::byte> out;
    ASSERT_TRUE(converter->convert(block.data(), block.size(), out));
    // A tenth of a second at 48000 Hz, whatever the source rate: the samples made, not the
    // source's frame count.
    EXPECT_NEAR(static_cast<double>(out.size() / 2), 4800.0, 2.0) << c.format.sampleRate;
    EXPECT_NEAR(audio_testing::toneAmplitude(samplesOf(out), 750, 48000), 0.4, 0.03) << c.format.sampleRate;
  }
}

TEST(SystemAudioConverterTest, RefusesWhatIsNoPcmItKnows) {
  const TAudioStreamFormat refused[] = {
      {48000, 0, 32, true}, {48000, 1, 24, false}, {48000, 1, 16, true}, {0, 1, 16, false}, {44100.5, 1, 16, false},
  };
  for (const auto& format : refused) {
    TAudioStatus status = kAudioOk;
    EXPECT_FALSE(CSystemAudioConverter::create(format, status));
    EXPECT_EQ(status, kAudioErrBadFormat);
  }
}

TEST(SystemAudioConverterTest, PartialFramesAreDropped) {
  TAudioStatus status = -1;
  auto converter = CSystemAudioConverter::create({48000, 2, 16, false}, status);
  ASSERT_TRUE(converter);
  const std::vector<std::byte> block(4 * 10 + 3);
  std::vector<std::byte> out;
  ASSERT_TRUE(converter->convert(block.data(), block.size(), out));
  EXPECT_EQ(out.size(), 20u);
  ASSERT_TRUE(converter->convert(block.data(), 3, out));
  EXPECT_TRUE(out.empty());
}
