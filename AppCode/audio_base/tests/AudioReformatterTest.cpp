// The format converter (value scaling, saturation, mixing and copying channels) and the chain
// of stages.
#include "audio_base/AudioManipulatorSet.h"
#include "audio_base/AudioReformatter.h"
#include "audio_base/AudioResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {
template <typename Out, typename In>
std::vector<Out> convert(TAudioSampleType inType, int inChannels, TAudioSampleType outType, int outChannels,
                         const std::vector<In>& in, bool* accepted = nullptr, size_t bytes = ~size_t{0}) {
  auto r = IAudioReformatter::createReformatter(inType, inChannels, outType, outChannels);
  CBuffer<std::byte> out(0);
  const bool ok = r->manipulate({reinterpret_cast<const std::byte*>(in.data()), std::min(bytes, in.size() * sizeof(In))}, &out);
  if (accepted != nullptr) *accepted = ok;
  std::vector<Out> samples(ok ? out.unread() / sizeof(Out) : 0);
  if (!samples.empty()) std::memcpy(samples.data(), out.data(), samples.size() * sizeof(Out));
  return samples;
}

template <typename T>
TAudioBlockView view(const std::vector<T>& v) {
  return {reinterpret_cast<const std::byte*>(v.data()), v.size() * sizeof(T)};
}
}  // namespace

TEST(AudioReformatterTest, ValuesScaleByFullScaleAndTruncate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ((convert<int16_t, float>(sampleFloat, 1, sampleInt16, 1, {0.5f, 1.5f, -1.5f, -0.5f, nan, inf, -inf, 0.0f})),
            (std::vector<int16_t>{16383, 32767, -32768, -16383, 0, 32767, -32768, 0}));
  EXPECT_EQ((convert<int8_t, float>(sampleFloat, 1, sampleInt8, 1, {-1.0f, 1.0f, 0.999f})),
            (std::vector<int8_t>{-127, 127, 126}));
  EXPECT_EQ((convert<int16_t, int8_t>(sampleInt8, 1, sampleInt16, 1, {-128, 127, 1, -1})),
            (std::vector<int16_t>{-32768, 32767, 258, -258}));
  const auto floats = convert<float, int16_t>(sampleInt16, 1, sampleFloat, 1, {32767, -32768, 0});
  EXPECT_EQ(floats[0], 1.0f);
  EXPECT_FLOAT_EQ(floats[1], -1.0000305f);
  EXPECT_EQ(floats[2], 0.0f);
  // Exact for every 32-bit value, so that the identity factor keeps it.
  EXPECT_EQ((convert<int32_t, int32_t>(sampleInt32, 1, sampleInt32, 2, {INT32_MAX, INT32_MIN, 2147483001})),
            (std::vector<int32_t>{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 2147483001, 2147483001}));
  EXPECT_EQ((convert<int16_t, int32_t>(sampleInt32, 1, sampleInt16, 1, {INT32_MAX, 65536 * 100, -65537})),
            (std::vector<int16_t>{32767, 99, 0}));
  const auto doubles = convert<double, int8_t>(sampleInt8, 1, sampleDouble, 1, {127, -64});
  EXPECT_EQ(doubles[0], 1.0);
  EXPECT_DOUBLE_EQ(doubles[1], -64.0 / 127.0);
  EXPECT_EQ((convert<float, double>(sampleDouble, 2, sampleFloat, 1, {0.25, 0.75})), (std::vector<float>{0.5f}));
}

TEST(AudioReformatterTest, ChannelsMixOrCopy) {
  EXPECT_EQ((convert<int16_t, int16_t>(sampleInt16, 2, sampleInt16, 1, {1000, -3001, 5, 6})),
            (std::vector<int16_t>{-1000, 5}));  // -1000.5 and 5.5 truncated toward zero
  EXPECT_EQ((convert<int16_t, int16_t>(sampleInt16, 1, sampleInt16, 2, {1, 2, 3})), (std::vector<int16_t>{1, 1, 2, 2, 3, 3}));
  EXPECT_EQ((convert<int16_t, float>(sampleFloat, 1, sampleInt16, 3, {0.5f})), (std::vector<int16_t>{16383, 16383, 16383}));
  EXPECT_EQ((convert<int8_t, int16_t>(sampleInt16, 4, sampleInt8, 1, {32767, 32767, -32767, 32767})),
            (std::vector<int8_t>{63}));
  bool ok = true;
  convert<int16_t, int16_t>(sampleInt16, 2, sampleInt16, 4, {1, 2}, &ok);
  EXPECT_FALSE(ok);
  for (auto [inType, outType] : {std::pair{static_cast<TAudioSampleType>(5), sampleInt16},
                                 std::pair{sampleInt16, static_cast<TAudioSampleType>(-1)}}) {
    convert<int16_t, int16_t>(inType, 1, outType, 1, {1, 2}, &ok);
    EXPECT_FALSE(ok);
  }
  convert<int16_t, int16_t>(sampleInt16, 0, sampleInt16, 1, {1, 2}, &ok);
  EXPECT_FALSE(ok);
  // A whole frame and a stray byte: one frame.
  EXPECT_EQ((convert<int16_t, int16_t>(sampleInt16, 2, sampleInt16, 1, {10, 20, 30}, nullptr, 5)),
            (std::vector<int16_t>{15}));
  EXPECT_EQ((convert<int16_t, int16_t>(sampleInt16, 2, sampleInt16, 2, {10, 20, 30}, nullptr, 5)),
            (std::vector<int16_t>{10, 20}));
  auto r = IAudioReformatter::createReformatter(sampleFloat, 1, sampleInt16, 2);
  EXPECT_EQ(r->outSampleType(), sampleInt16);
  EXPECT_EQ(r->outChannels(), 2);
}

TEST(AudioManipulatorSetTest, RunsTheStagesInOrder) {
  // The page's audio: float mono to 16-bit mono, then 44100 to 48000 Hz.
  auto chain = IAudioManipulatorSet::createManipulatorSet();
  const std::vector<float> block(441, 0.5f);
  const CBuffer<std::byte>* empty = chain->process(view(block));
  EXPECT_EQ(empty->unread(), block.size() * sizeof(float));  // no stages: a copy
  chain->manipulators.push_back(IAudioReformatter::createReformatter(sampleFloat, 1, sampleInt16, 1));
  chain->manipulators.push_back(nullptr);
  chain->manipulators.push_back(IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, 44100, 48000));
  for (int round = 0; round < 3; ++round) {
    const CBuffer<std::byte>* out = chain->process(view(block));
    ASSERT_EQ(out->unread(), 960u);
    std::vector<int16_t> samples(480);
    std::memcpy(samples.data(), out->data(), 960);
    EXPECT_EQ(samples, std::vector<int16_t>(480, 16383));
  }
}

TEST(AudioManipulatorSetTest, ARefusingStageEmptiesTheResult) {
  auto chain = IAudioManipulatorSet::createManipulatorSet();
  chain->manipulators.push_back(IAudioReformatter::createReformatter(sampleInt16, 2, sampleInt16, 1));
  chain->manipulators.push_back(IAudioReformatter::createReformatter(sampleInt16, 2, sampleInt16, 4));
  const std::vector<int16_t> block = {1, 2, 3, 4};
  EXPECT_EQ(chain->process(view(block))->unread(), 0u);
  chain->manipulators.pop_back();
  EXPECT_EQ(chain->process(view(block))->unread(), 4u);
}
