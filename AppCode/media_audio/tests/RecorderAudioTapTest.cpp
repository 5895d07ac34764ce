// The offline recorder's tap on the players: what a player renders reaches the sink as 16-bit
// mono at 48000 Hz whatever the device's format, only while a sink is set.
#include "media_audio/RecorderAudioTap.h"

#include "audio_base/testing/Tones.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {
constexpr unsigned kRecorderRate = CRecorderAudioTap::kRecorderRate;

class RecorderAudioTapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRecorderAudioTap::instance()->setRecorderSink([this](const int16_t* samples, size_t frames) {
      std::lock_guard lock(mutex);
      received.insert(received.end(), samples, samples + frames);
    });
  }
  void TearDown() override { CRecorderAudioTap::instance()->setRecorderSink(nullptr); }
  // A tone in every channel of a float or 16-bit interleaved block.
  static std::vector<std::byte> block(TAudioSampleType type, unsigned rate, int channels, size_t frames, double amplitude) {
    const auto tone = audio_testing::tone(1000, rate, frames, amplitude);
    std::vector<std::byte> bytes(frames * static_cast<size_t>(channels) * bytesPerSample(type));
    for (size_t frame = 0; frame < frames; ++frame) {
      for (int channel = 0; channel < channels; ++channel) {
        const size_t at = frame * static_cast<size_t>(channels) + static_cast<size_t>(channel);
        if (type == sampleFloat) {
          const float value = static_cast<float>(tone[frame]);
          std::memcpy(bytes.data() + at * sizeof value, &value, sizeof value);
        } else {
          const auto value = static_cast<int16_t>(tone[frame] * 32767.0);
          std::memcpy(bytes.data() + at * sizeof value, &value, sizeof value);
        }
      }
    }
    return bytes;
  }
  std::vector<double> heard() {
    std::lock_guard lock(mutex);
    return audio_testing::toDouble(received);
  }

  std::mutex mutex;
  std::vector<int16_t> received;
};
}  // namespace

TEST_F(RecorderAudioTapTest, EveryDeviceFormatArrivesAsMonoAtTheRecorderRate) {
  struct Case {
    TAudioSampleType type;
    unsigned rate;
    int channels;
  };
  const Case cases[] = {{sampleFloat, 48000, 2}, {sampleInt16, 48000, 1}, {sampleFloat, 44100, 2}, {sampleInt16, 96000, 2}};
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mutex);
      received.clear();
    }
    auto input = CRecorderAudioTap::instance()->createWriterInput();
    const size_t frames = c.rate / 2;
    const size_t step = 512;
    const auto bytes = block(c.type, c.rate, c.channels, frames, 0.5);
    const size_t frameBytes = bytesPerSample(c.type) * static_cast<size_t>(c.channels);
    for (size_t at = 0; at + step <= frames; at += step) {
      ASSERT_TRUE(input->appendSamples({bytes.data() + at * frameBytes, step * frameBytes}, {c.type, c.rate, c.channels},
                                       static_cast<int64_t>(at), step));
    }
    const auto samples = heard();
    SCOPED_TRACE(c.rate);
    EXPECT_NEAR(static_cast<double>(samples.size()), (frames / step) * step * double(kRecorderRate) / c.rate, 600);
    ASSERT_GT(samples.size(), kRecorderRate / 4);
    const std::vector<double> middle(samples.begin() + kRecorderRate / 20, samples.begin() + kRecorderRate / 4);
    EXPECT_NEAR(audio_testing::strongestFrequency(middle, kRecorderRate, 200, 4000, 10), 1000, 10);
    EXPECT_NEAR(audio_testing::toneAmplitude(middle, 1000, kRecorderRate), 0.5, 0.02);
  }
}

TEST_F(RecorderAudioTapTest, NothingIsWrittenWithoutASinkOrForABrokenFormat) {
  auto input = CRecorderAudioTap::instance()->createWriterInput();
  const auto bytes = block(sampleFloat, 48000, 2, 512, 0.5);
  EXPECT_FALSE(input->appendSamples({bytes.data(), bytes.size()}, {sampleFloat, 48000, 0}, 0, 512));
  EXPECT_FALSE(input->appendSamples({bytes.data(), bytes.size()}, {sampleFloat, 0, 2}, 0, 512));
  EXPECT_FALSE(input->appendSamples({nullptr, 0}, {sampleFloat, 48000, 2}, 0, 512));
  // More frames than the block holds: only the whole frames of the block are read.
  EXPECT_TRUE(input->appendSamples({bytes.data(), bytes.size()}, {sampleFloat, 48000, 2}, 0, 100000));
  EXPECT_EQ(heard().size(), 512u);
  EXPECT_TRUE(CRecorderAudioTap::recording());
  CRecorderAudioTap::instance()->setRecorderSink(nullptr);
  EXPECT_FALSE(CRecorderAudioTap::recording());
  EXPECT_FALSE(input->appendSamples({bytes.data(), bytes.size()}, {sampleFloat, 48000, 2}, 0, 512));
  EXPECT_EQ(heard().size(), 512u);
}
