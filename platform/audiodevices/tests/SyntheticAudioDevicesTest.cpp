// The synthetic devices: what they list, the formats they take, and the tone the microphone
// captures and the frames the speaker asks for, at the pace of real time.
#include "audiodevices/SyntheticAudioDevices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

namespace {
constexpr double kRate = 48000;

// Frames captured so far, kept until `wanted` of them have come.
struct Capture {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<float> samples;
  size_t calls = 0;
  bool wait(size_t wanted) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(30), [&] { return samples.size() >= wanted; });
  }
};

// The strength of one frequency in the samples (a single-bin DFT), 0 to 1 for a full-scale tone.
double strength(const std::vector<float>& samples, double frequency) {
  double re = 0, im = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double angle = 2 * std::numbers::pi * frequency * static_cast<double>(i) / kRate;
    re += samples[i] * std::cos(angle);
    im -= samples[i] * std::sin(angle);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(samples.size());
}
}  // namespace

TEST(SyntheticAudioDevices, OneMicrophoneAndOneSpeakerAreTheDefaults) {
  CSyntheticAudioDevices system;
  std::vector<TAudioDeviceInfo> devices;
  ASSERT_EQ(system.listDevices(devices), kAudioOk);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].name, CSyntheticAudioDevices::kMicrophoneName);
  EXPECT_EQ(devices[0].inputChannels, 1u);
  EXPECT_EQ(devices[1].name, CSyntheticAudioDevices::kSpeakerName);
  EXPECT_EQ(devices[1].outputStreams, 1u);
  TAudioDeviceId id = kNoAudioDevice;
  EXPECT_EQ(system.defaultDevice(TAudioScope::kInput, id), kAudioOk);
  EXPECT_EQ(id, CSyntheticAudioDevices::kMicrophoneId);
  EXPECT_EQ(system.defaultDevice(TAudioScope::kOutput, id), kAudioOk);
  EXPECT_EQ(id, CSyntheticAudioDevices::kSpeakerId);
  EXPECT_NE(system.setDefaultDevice(TAudioScope::kInput, CSyntheticAudioDevices::kSpeakerId), kAudioOk);
  EXPECT_NE(system.setNominalRate(CSyntheticAudioDevices::kMicrophoneId, 12345), kAudioOk);
  ASSERT_EQ(system.setNominalRate(CSyntheticAudioDevices::kMicrophoneId, kRate), kAudioOk);
  unsigned frames = 0;
  ASSERT_EQ(system.bufferFrameSize(CSyntheticAudioDevices::kMicrophoneId, frames), kAudioOk);
  EXPECT_EQ(frames, 480u);
  std::unique_ptr<IAudioInputStream> input;
  std::unique_ptr<IAudioOutputStream> output;
  EXPECT_EQ(system.openInput(CSyntheticAudioDevices::kSpeakerId, input), kAudioErrNoDevice);
  EXPECT_EQ(system.openOutput(CSyntheticAudioDevices::kMicrophoneId, output), kAudioErrNoDevice);
}

TEST(SyntheticAudioDevices, TheMicrophoneCapturesItsToneInTheFormatItIsGiven) {
  CSyntheticAudioDevices system;
  ASSERT_EQ(system.setNominalRate(CSyntheticAudioDevices::kMicrophoneId, kRate), kAudioOk);
  std::unique_ptr<IAudioInputStream> input;
  ASSERT_EQ(system.openInput(CSyntheticAudioDevices::kMicrophoneId, input), kAudioOk);
  EXPECT_EQ(input->start(), kAudioErrState) << "no callback yet";
  EXPECT_EQ(input->setFormat({kRate, 3, 16, false}), kAudioErrBadFormat);
  EXPECT_EQ(input->setFormat({kRate, 1, 24, false}), kAudioErrBadFormat);
  // 16-bit stereo: both channels carry the tone.
  ASSERT_EQ(input->setFormat({kRate, 2, 16, false}), kAudioOk);
  Capture capture;
  ASSERT_EQ(input->setCaptureCallback([&](TAudioStatus status, const std::byte* data, size_t frames) {
    ASSERT_EQ(status, kAudioOk);
    std::lock_guard lock(capture.mutex);
    for (size_t i = 0; i < frames; ++i) {
      int16_t left = 0, right = 0;
      std::memcpy(&left, data + i * 4, 2);
      std::memcpy(&right, data + i * 4 + 2, 2);
      EXPECT_EQ(left, right);
      capture.samples.push_back(static_cast<float>(left) / 32767.0f);
    }
    ++capture.calls;
    capture.arrived.notify_all();
  }), kAudioOk);
  ASSERT_EQ(input->start(), kAudioOk);
  EXPECT_EQ(input->setFormat({kRate, 1, 16, false}), kAudioErrState) << "not while running";
  const size_t kFrames = static_cast<size_t>(kRate / 2);
  ASSERT_TRUE(capture.wait(kFrames));
  input->stop();
  std::vector<float> samples;
  {
    std::lock_guard lock(capture.mutex);
    samples.assign(capture.samples.begin(), capture.samples.begin() + static_cast<long>(kFrames));
    EXPECT_EQ(capture.samples.size() % 480, 0u) << "10 ms a callback";
  }
  EXPECT_NEAR(strength(samples, CSyntheticAudioDevices::kToneHz), CSyntheticAudioDevices::kToneAmplitude, 0.01);
  EXPECT_LT(strength(samples, 1000), 0.01);
}

TEST(SyntheticAudioDevices, TheSpeakerAsksForFramesInTenMillisecondSteps) {
  CSyntheticAudioDevices system;
  std::unique_ptr<IAudioOutputStream> output;
  ASSERT_EQ(system.openOutput(CSyntheticAudioDevices::kSpeakerId, output), kAudioOk);
  ASSERT_EQ(output->setFormat({44100, 2, 32, true}), kAudioOk);
  std::mutex mutex;
  std::condition_variable called;
  size_t frames = 0;
  ASSERT_EQ(output->setRenderCallback([&](std::byte* out, size_t count) {
    std::memset(out, 0, count * 8);
    std::lock_guard lock(mutex);
    frames += count;
    called.notify_all();
    return kAudioOk;
  }), kAudioOk);
  ASSERT_EQ(output->start(), kAudioOk);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(called.wait_for(lock, std::chrono::seconds(30), [&] { return frames >= 4410; }));
  }
  output->stop();
  std::lock_guard lock(mutex);
  EXPECT_EQ(frames % 441, 0u) << "10 ms a callback";
}
