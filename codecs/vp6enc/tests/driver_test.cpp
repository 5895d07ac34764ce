// The driver procedure's messages, records and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vp6enc/compressorinstance.h"
#include "vp6enc/on2mem.h"
#include "vp6enc/vp6driver.h"
#include "vp6testing.h"

namespace vp6test {
namespace {

using namespace vp6drv;
using vp6enc::MakeFourcc;

intptr_t P(const void* p) { return reinterpret_cast<intptr_t>(p); }

uint64_t Open(uint32_t handler, uint32_t flags = 1) {
  OpenRequest request{sizeof(OpenRequest), kTypeVideoCompressor, handler, 0, flags};
  return static_cast<uint64_t>(DriverProcVP6(0, 0, kDrvOpen, 0, P(&request)));
}

void Close(uint64_t handle) { DriverProcVP6(handle, 0, kDrvClose, 0, 0); }

BitmapFormat Format(int64_t width, int64_t height, uint32_t compression = 0, uint16_t bits = 24) {
  BitmapFormat f{};
  f.size = sizeof(f);
  f.width = width;
  f.height = height;
  f.planes = 1;
  f.bitCount = bits;
  f.compression = compression;
  return f;
}

TEST(Vp6Driver, OpenSelectsTheVariantFromTheHandler) {
  struct Case {
    uint32_t handler;
    uint32_t variant;
  };
  const Case cases[] = {{MakeFourcc('V', 'P', '6', '0'), MakeFourcc('V', 'P', '6', '0')},
                        {MakeFourcc('v', 'p', '6', '1'), MakeFourcc('V', 'P', '6', '1')},
                        {MakeFourcc('V', 'P', '6', '2'), MakeFourcc('V', 'P', '6', '2')},
                        {MakeFourcc('X', 'V', 'I', 'D'), MakeFourcc('V', 'P', '6', '2')}};
  for (const Case& c : cases) {
    const uint64_t handle = Open(c.handler);
    ASSERT_NE(handle, 0u);
    CodecInfo info{};
    EXPECT_EQ(DriverProcVP6(handle, 0, kGetInfo, P(&info), sizeof(info)), static_cast<int64_t>(sizeof(CodecInfo)));
    EXPECT_EQ(info.handler, c.variant);
    EXPECT_EQ(info.flags, 0x2Eu);
    EXPECT_EQ(info.interfaceVersion, 0x104u);
    Close(handle);
  }
  EXPECT_EQ(Open(MakeFourcc('V', 'P', '6', '2'), 2), 0u);
  DriverProcVP6(0, 0, kDrvFree, 0, 0);
}

TEST(Vp6Driver, FormatNegotiation) {
  const uint64_t handle = Open(MakeFourcc('V', 'P', '6', '2'));
  const BitmapFormat rgb = Format(640, 480);
  EXPECT_EQ(DriverProcVP6(handle, 0, kCompressGetSize, P(&rgb), 0), 618496);
  EXPECT_EQ(DriverProcVP6(handle, 0, kCompressGetFormat, P(&rgb), 0), static_cast<int64_t>(sizeof(BitmapFormat)));
  BitmapFormat out{};
  EXPECT_EQ(DriverProcVP6(handle, 0, kCompressGetFormat, P(&rgb), P(&out)), 0);
  EXPECT_EQ(out.compression, MakeFourcc('V', 'P', '6', '2'));
  EXPECT_EQ(out.imageSize, 618496u);
  EXPECT_EQ(DriverProcVP6(handle, 0, kCompressQuery, P(&rgb), P(&out)), 0);
  const BitmapFormat bad[] = {Format(640, 480, 0, 16), Format(640, 480, MakeFourcc('M', 'J', 'P', 'G'), 24),
                              Format(0, 480), Format(640, 0), Format(5000, 480), Format(64, 2, MakeFourcc('Y', 'V', 'U', '9'), 9)};
  for (const BitmapFormat& f : bad) {
    EXPECT_EQ(DriverProcVP6(handle, 0, kCompressQuery, P(&f), 0), kErrBadFormat);
    EXPECT_EQ(DriverProcVP6(handle, 0, kCompressBegin, P(&f), 0), kErrBadFormat);
  }
  BitmapFormat other = out;
  other.width = 320;
  EXPECT_EQ(DriverProcVP6(handle, 0, kCompressQuery, P(&rgb), P(&other)), kErrBadFormat);
  EXPECT_EQ(DriverProcVP6(0, 0, kCompressQuery, P(&rgb), 0), kErrGeneric);
  EXPECT_EQ(DriverProcVP6(handle, 0, 0x7777, 0, 0), kErrUnsupported);
  EXPECT_EQ(DriverProcVP6(handle, 0, kAbout, -1, 0), 0);
  Close(handle);
}

TEST(Vp6Driver, StateRecordSizesAndRounding) {
  const uint64_t handle = Open(MakeFourcc('V', 'P', '6', '2'));
  EXPECT_EQ(DriverProcVP6(handle, 0, kGetState, 0, 0), 1872);
  std::vector<uint8_t> record(1768, 0xEE);
  EXPECT_EQ(DriverProcVP6(handle, 0, kGetState, P(record.data()), 1767), kErrBadSize);
  EXPECT_EQ(DriverProcVP6(handle, 0, kGetState, P(record.data()), 1768), 0);
  auto get = [&](int offset) {
    int32_t v;
    std::memcpy(&v, record.data() + offset, 4);
    return v;
  };
  auto set = [&](int offset, int32_t v) { std::memcpy(record.data() + offset, &v, 4); };
  EXPECT_EQ(get(8), 1760);
  EXPECT_EQ(get(20), 300);
  EXPECT_EQ(get(24), 56);
  set(12, 170);
  set(16, 90);
  set(28, 30000);
  set(32, 1001);
  EXPECT_EQ(DriverProcVP6(handle, 0, kSetState, P(record.data()), 1767), 0);
  EXPECT_EQ(DriverProcVP6(handle, 0, kSetState, P(record.data()), 1768), 1768);
  auto* instance = reinterpret_cast<Vp6DriverInstance*>(static_cast<uintptr_t>(handle));
  EXPECT_EQ(instance->mainConfig.FrameSize, (176u << 16) | 96u);
  EXPECT_EQ(instance->mainConfig.FrameRate, 30);
  // Kind 0 reads its setting number and value at offsets 8 and 12.
  std::vector<uint8_t> setting(16, 0);
  std::memcpy(setting.data(), record.data(), 4);
  EXPECT_EQ(DriverProcVP6(handle, 0, kSetState, P(setting.data()), 12), 0);
  EXPECT_EQ(DriverProcVP6(handle, 0, kSetState, P(setting.data()), 16), 16);
  Close(handle);
}

TEST(Vp6Driver, TextStateNeedsTheVariantAndAllNumbers) {
  const uint64_t handle = Open(MakeFourcc('V', 'P', '6', '2'));
  auto* instance = reinterpret_cast<Vp6DriverInstance*>(static_cast<uintptr_t>(handle));
  std::string text = std::to_string(MakeFourcc('V', 'P', '6', '2'));
  for (int i = 1; i < 34; ++i) text += " " + std::to_string(i == 1 ? 450 : (i == 2 ? 50 : 1));
  text += " 0";
  std::vector<char> buffer(300, 0);
  std::memcpy(buffer.data(), text.data(), text.size());
  EXPECT_EQ(DriverProcVP6(handle, 0, kSetState, P(buffer.data()), 255), 0);
  EXPECT_EQ(DriverProcVP6(handle, 0, kSetState, P(buffer.data()), 300), static_cast<int64_t>(text.size()));
  EXPECT_EQ(instance->mainConfig.TargetBitRate[0], 450);
  EXPECT_EQ(instance->mainConfig.Quality[0], 50);
  std::string wrong = "12 " + text.substr(text.find(' ') + 1);
  std::vector<char> other(300, 0);
  std::memcpy(other.data(), wrong.data(), wrong.size());
  EXPECT_EQ(DriverProcVP6(handle, 0, kSetState, P(other.data()), 300), 0);
  int32_t values[4];
  EXPECT_EQ(ParseStateText("1 2 x", 5, values, 4), -1);
  EXPECT_EQ(ParseStateText("1 2 3 4 5", 9, values, 4), -1);
  EXPECT_EQ(ParseStateText(" 7\t-8\n", 6, values, 4), 2);
  EXPECT_EQ(values[1], -8);
  Close(handle);
}

TEST(Vp6Driver, EncodeAlphaSwitchAndItsPrefix) {
  DriverEncoder encoder(MakeFourcc('V', 'P', '6', '2'), 32, 32, MakeFourcc('I', '4', '2', '0'), 12, true);
  ASSERT_TRUE(encoder.ok());
  int32_t value = 0;
  EXPECT_EQ(DriverProcVP6(encoder.handle(), 0, kSetEncodeAlpha, P(&value), 0), kErrUnsupported);
  EXPECT_EQ(DriverProcVP6(encoder.handle(), 0, kGetEncodeAlpha, P(&value), 0), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(DriverProcVP6(encoder.handle(), 0, kGetEncodeAlpha, 0, 0), kErrBadParameter);
  EncodedFrame frame;
  ASSERT_EQ(encoder.Encode(PackI420(MakePicture(Pattern::kGradient, 32, 32, 0)), &frame), 0);
  ASSERT_GT(frame.bytes.size(), 3u);
  const size_t colour = (size_t{frame.bytes[0]} << 16) | (size_t{frame.bytes[1]} << 8) | frame.bytes[2];
  EXPECT_LT(3 + colour, frame.bytes.size());
  // Without an alpha plane in the input the alpha picture is all 255.
  const Planes alpha = encoder.Reconstruction(true);
  for (uint8_t a : alpha.y) ASSERT_EQ(a, 255);
  EXPECT_TRUE(frame.key);
}

TEST(Vp6Driver, CompressRefusesAnInputOtherThanTheBegunOne) {
  DriverEncoder encoder(MakeFourcc('V', 'P', '6', '2'), 32, 32);
  ASSERT_TRUE(encoder.ok());
  std::vector<uint8_t> pixels(32 * 32 * 3 / 2, 100);
  std::vector<uint8_t> out(static_cast<size_t>(encoder.capacity()));
  BitmapFormat in = Format(64, 64, MakeFourcc('I', '4', '2', '0'), 12);
  BitmapFormat outFormat = Format(32, 32, MakeFourcc('V', 'P', '6', '2'), 12);
  CompressRequest request{};
  request.outputsUsed = 1;
  request.outputFormats[0] = &outFormat;
  request.outputBuffers[0] = out.data();
  request.frameSize = static_cast<uint32_t>(out.size());
  request.inputFormat = &in;
  request.inputPixels = pixels.data();
  EXPECT_EQ(DriverProcVP6(encoder.handle(), 0, kCompress, P(&request), sizeof(request)), kErrGeneric);
  in.width = 32;
  in.height = 32;
  EXPECT_EQ(DriverProcVP6(encoder.handle(), 0, kCompress, P(&request), sizeof(request)), 0);
  EXPECT_GT(outFormat.imageSize, 0u);
  request.outputBuffers[0] = nullptr;
  EXPECT_EQ(DriverProcVP6(encoder.handle(), 0, kCompress, P(&request), sizeof(request)), kErrGeneric);
}

TEST(Vp6Driver, KeyFrameRequestsAndIntervalOfZero) {
  DriverEncoder encoder(MakeFourcc('V', 'P', '6', '1'), 48, 32);
  ASSERT_TRUE(encoder.ok());
  // An interval of 0 must not divide by zero anywhere.
  ASSERT_EQ(encoder.Configure([](auto set) {
    set(36, 0);
    set(56, 0);
  }),
            1768);
  std::vector<bool> keys;
  for (int i = 0; i < 6; ++i) {
    EncodedFrame frame;
    ASSERT_EQ(encoder.Encode(PackI420(MakePicture(Pattern::kTestCard, 48, 32, i)), &frame, i == 3), 0);
    keys.push_back(frame.key);
  }
  EXPECT_TRUE(keys[0]);
  EXPECT_TRUE(keys[3]);
  EXPECT_FALSE(keys[1]);
}

TEST(Vp6Driver, TwoStreamsAtTwoRatesBothDecode) {
  DriverEncoder encoder(MakeFourcc('V', 'P', '6', '2'), 64, 48);
  ASSERT_TRUE(encoder.ok());
  FramesInfo info{};
  info.StreamCount = 2;
  info.DataRates[0] = 600000 / 8;
  info.DataRates[1] = 100000 / 8;
  info.KeyFrameFrequency = 60;
  info.RateNumerator = 15;
  info.RateDenominator = 1;
  EXPECT_EQ(DriverProcVP6(encoder.handle(), 0, kCompressFramesInfo, P(&info), 0), 0);
  // The frames info takes effect at the next compress-begin.
  BitmapFormat in = Format(64, 48, MakeFourcc('I', '4', '2', '0'), 12);
  ASSERT_EQ(DriverProcVP6(encoder.handle(), 0, kCompressBegin, P(&in), 0), 0);
  vp6enc::CompressorInstance* instances = encoder.instance()->mainEncoder;
  ASSERT_NE(instances, nullptr);
  ASSERT_EQ(instances->streamCount, 2);
  EXPECT_EQ(instances[0].targetBitsPerSecond, 600000);
  EXPECT_EQ(instances[1].targetBitsPerSecond, 100000);
  Decoder first(false, false), second(false, false);
  size_t bytes[2] = {0, 0};
  for (int i = 0; i < 5; ++i) {
    const auto pixels = PackI420(MakePicture(Pattern::kTestCard, 64, 48, i));
    std::vector<uint8_t> out[2] = {std::vector<uint8_t>(static_cast<size_t>(encoder.capacity())),
                                   std::vector<uint8_t>(static_cast<size_t>(encoder.capacity()))};
    BitmapFormat formats[2] = {Format(64, 48, MakeFourcc('V', 'P', '6', '2'), 12),
                               Format(64, 48, MakeFourcc('V', 'P', '6', '2'), 12)};
    CompressRequest request{};
    request.outputsUsed = 2;
    request.frameSize = static_cast<uint32_t>(encoder.capacity());
    request.inputFormat = &in;
    request.inputPixels = pixels.data();
    for (int k = 0; k < 2; ++k) {
      request.outputFormats[k] = &formats[k];
      request.outputBuffers[k] = out[k].data();
    }
    ASSERT_EQ(DriverProcVP6(encoder.handle(), 0, kCompress, P(&request), sizeof(request)), 0);
    Decoder* decoders[2] = {&first, &second};
    for (int k = 0; k < 2; ++k) {
      ASSERT_GT(formats[k].imageSize, 0u);
      bytes[k] += formats[k].imageSize;
      Planes decoded;
      ASSERT_TRUE(decoders[k]->Decode(std::vector<uint8_t>(out[k].begin(), out[k].begin() + formats[k].imageSize),
                                      &decoded));
      const vp6enc::YV12_BUFFER_CONFIG* recon = instances[k].lastFrame;
      for (int y = 0; y < 48; ++y) {
        ASSERT_EQ(std::memcmp(decoded.y.data() + y * 64, recon->y_buffer + y * recon->y_stride, 64), 0)
            << "stream " << k << " frame " << i;
      }
    }
  }
  EXPECT_GT(bytes[0], bytes[1]);
}

// One setting as a kind-0 state record.
int64_t SetSetting(uint64_t handle, uint32_t variant, int32_t setting, int32_t value) {
  const SettingStateRecord record{{variant, kStateKind_Setting}, setting, value};
  return DriverProcVP6(handle, 0, kSetState, P(&record), sizeof(record));
}

std::vector<std::vector<uint8_t>> TestCardFrames(int width, int height, int count) {
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < count; ++i) pictures.push_back(PackI420(MakePicture(Pattern::kTestCard, width, height, i)));
  return pictures;
}

// Single settings at the ends of their range are held to the bounds the whole configuration
// has: the encoder's arithmetic never sees them, and every frame still decodes.
TEST(Vp6Driver, ExtremeSingleSettingsAreHeldToTheirBounds) {
  const uint32_t variant = MakeFourcc('V', 'P', '6', '2');
  const int32_t settings[] = {vp6enc::kSetting_BestAllowedQ,        vp6enc::kSetting_UnderShootPct,
                              vp6enc::kSetting_MaxAllowedDatarate,  vp6enc::kSetting_MaximumBufferSize,
                              vp6enc::kSetting_TwoPassVBRBias,      vp6enc::kSetting_TwoPassVBRMaxSection,
                              vp6enc::kSetting_TwoPassVBRMinSection};
  const auto pictures = TestCardFrames(64, 48, 4);
  for (const int32_t setting : settings) {
    for (const int32_t value : {INT32_MIN, -1, INT32_MAX}) {
      SCOPED_TRACE("setting " + std::to_string(setting) + " value " + std::to_string(value));
      DriverEncoder encoder(variant, 64, 48);
      ASSERT_TRUE(encoder.ok());
      ASSERT_EQ(encoder.Configure([](auto) {}), kStateRecordSize);
      ASSERT_EQ(SetSetting(encoder.handle(), variant, setting, value), kSettingRecordSize);
      SequenceStats stats;
      EXPECT_EQ(EncodeDecodeMatches(encoder, pictures, &stats), "");
    }
  }
}

// The worst-case size is answered only for an input that compress-begin takes; an extreme
// width neither overflows nor gets a size.
TEST(Vp6Driver, WorstCaseSizeOnlyForInputsThatBeginTakes) {
  const uint64_t handle = Open(MakeFourcc('V', 'P', '6', '2'));
  struct Case {
    const char* name;
    BitmapFormat format;
  };
  const Case refused[] = {{"widest", Format(INT64_MAX, 2)},
                          {"tallest", Format(2, INT64_MIN)},
                          {"beyond the largest frame", Format(5000, 480)},
                          {"no rows", Format(640, 0)},
                          {"16-bit RGB", Format(640, 480, 0, 16)},
                          {"unknown compression", Format(640, 480, MakeFourcc('M', 'J', 'P', 'G'), 24)},
                          {"too short for YVU9", Format(64, 2, MakeFourcc('Y', 'V', 'U', '9'), 9)}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DriverProcVP6(handle, 0, kCompressGetSize, P(&c.format), 0), kErrBadFormat);
    EXPECT_EQ(DriverProcVP6(handle, 0, kCompressBegin, P(&c.format), 0), kErrBadFormat);
  }
  const BitmapFormat topDown = Format(640, -480);
  EXPECT_EQ(DriverProcVP6(handle, 0, kCompressGetSize, P(&topDown), 0), 618496);
  EXPECT_EQ(DriverProcVP6(handle, 0, kCompressGetSize, 0, 0), kErrBadParameter);
  Close(handle);
}

// A frame rate beyond what the setting holds is held to its largest value.
TEST(Vp6Driver, FramesInfoRatesBeyondTheSettingAreHeldToIt) {
  const uint64_t handle = Open(MakeFourcc('V', 'P', '6', '2'));
  auto* instance = reinterpret_cast<Vp6DriverInstance*>(static_cast<uintptr_t>(handle));
  struct Case {
    uint32_t numerator;
    uint32_t denominator;
    int32_t frameRate;
  };
  for (const Case& c : {Case{UINT32_MAX, 1, INT32_MAX}, Case{uint32_t{INT32_MAX} + 1, 1, INT32_MAX},
                        Case{30000, 1001, 30}, Case{UINT32_MAX, 2, INT32_MAX}, Case{UINT32_MAX, 3, 1431655765}}) {
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
    FramesInfo info{};
    info.StreamCount = 1;
    info.RateNumerator = c.numerator;
    info.RateDenominator = c.denominator;
    ASSERT_EQ(DriverProcVP6(handle, 0, kCompressFramesInfo, P(&info), 0), 0);
    EXPECT_EQ(instance->mainConfig.FrameRate, c.frameRate);
  }
  Close(handle);
}

// A state record of a top-down input carries its negative height: the frame size takes the
// number of rows, and the frames that follow are coded and decode.
TEST(Vp6Driver, AStateRecordWithATopDownHeightKeepsCompressing) {
  for (const int height : {-48, 48, -33}) {
    SCOPED_TRACE(height);
    DriverEncoder encoder(MakeFourcc('V', 'P', '6', '2'), 64, height);
    ASSERT_TRUE(encoder.ok());
    ASSERT_EQ(encoder.Configure([](auto) {}), kStateRecordSize);
    EXPECT_EQ(encoder.instance()->mainConfig.FrameSize, (64u << 16) | (std::abs(height) + 15u) / 16 * 16);
    SequenceStats stats;
    EXPECT_EQ(EncodeDecodeMatches(encoder, TestCardFrames(64, std::abs(height), 4), &stats), "");
    EXPECT_EQ(stats.emptyFrames, 0);
  }
}

// A running encoder writes into the room its begun input was given: a state record of a
// larger frame is refused, and the frames that follow are still written and decode.
TEST(Vp6Driver, AStateRecordLargerThanTheBegunFrameIsRefusedWhileRunning) {
  struct Case {
    int width;
    int height;
    int64_t result;
  };
  for (const Case& c : {Case{2000, 2000, 0}, Case{80, 48, 0}, Case{64, 64, 0}, Case{64, -48, kStateRecordSize},
                        Case{64, 48, kStateRecordSize}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    DriverEncoder encoder(MakeFourcc('V', 'P', '6', '2'), 64, 48);
    ASSERT_TRUE(encoder.ok());
    const uint32_t begun = encoder.instance()->mainConfig.FrameSize;
    EXPECT_EQ(encoder.Configure([&](auto set) {
      set(12, c.width);
      set(16, c.height);
    }),
              c.result);
    EXPECT_EQ(encoder.instance()->mainConfig.FrameSize, begun);
    SequenceStats stats;
    EXPECT_EQ(EncodeDecodeMatches(encoder, TestCardFrames(64, 48, 3), &stats), "");
    EXPECT_EQ(stats.emptyFrames, 0);
    EXPECT_EQ(stats.keyAt.front(), 0);
  }
  // Before compress-begin the record's size is only stored; begin sets the size again.
  const uint64_t handle = Open(MakeFourcc('V', 'P', '6', '2'));
  std::vector<uint8_t> record(kStateRecordSize, 0);
  ASSERT_EQ(DriverProcVP6(handle, 0, kGetState, P(record.data()), kStateRecordSize), 0);
  const int32_t large = 2000;
  std::memcpy(record.data() + offsetof(EncoderStateRecord, width), &large, 4);
  std::memcpy(record.data() + offsetof(EncoderStateRecord, height), &large, 4);
  EXPECT_EQ(DriverProcVP6(handle, 0, kSetState, P(record.data()), kStateRecordSize), kStateRecordSize);
  Close(handle);
}

// A frame that is coded but does not fit the output is reported as a failure, never as an
// empty frame, and the next frame that fits is a key frame.
TEST(Vp6Driver, AFrameThatDoesNotFitIsAFailureNotAnEmptyFrame) {
  DriverEncoder encoder(MakeFourcc('V', 'P', '6', '2'), 64, 48);
  ASSERT_TRUE(encoder.ok());
  Decoder decoder(false, false);
  SequenceStats stats;
  const auto pictures = TestCardFrames(64, 48, 4);
  ASSERT_EQ(EncodeDecodeMatches(encoder, {pictures[0]}, &stats, &decoder), "");
  const int64_t capacity = encoder.instance()->outputCapacity;
  encoder.instance()->outputCapacity = 16;
  EncodedFrame frame;
  EXPECT_EQ(encoder.Encode(pictures[1], &frame), kErrGeneric);
  EXPECT_TRUE(frame.bytes.empty());
  EXPECT_FALSE(frame.key);
  encoder.instance()->outputCapacity = capacity;
  SequenceStats after;
  ASSERT_EQ(EncodeDecodeMatches(encoder, {pictures[2], pictures[3]}, &after, &decoder), "");
  EXPECT_EQ(after.keyAt, std::vector<int>{0});
}

// At odd sizes the last chroma column and row of the caller's picture are coded as they are,
// not replaced by their neighbours (the chroma planes are half the size, rounded up).
TEST(Vp6Driver, OddSizesKeepTheLastChromaColumnAndRow) {
  constexpr int kWidth = 33, kHeight = 17;
  constexpr int kChromaWidth = (kWidth + 1) / 2, kChromaHeight = (kHeight + 1) / 2;
  const auto u = [](int x, int y) { return static_cast<uint8_t>(60 + 5 * x + 3 * y); };
  const auto v = [](int x, int y) { return static_cast<uint8_t>(200 - 4 * x - 2 * y); };
  {
    SCOPED_TRACE("I420");
    DriverEncoder encoder(MakeFourcc('V', 'P', '6', '2'), kWidth, kHeight);
    ASSERT_TRUE(encoder.ok());
    std::vector<uint8_t> pixels(kWidth * kHeight, 128);
    for (int y = 0; y < kChromaHeight; ++y)
      for (int x = 0; x < kChromaWidth; ++x) pixels.push_back(u(x, y));
    for (int y = 0; y < kChromaHeight; ++y)
      for (int x = 0; x < kChromaWidth; ++x) pixels.push_back(v(x, y));
    SequenceStats stats;
    ASSERT_EQ(EncodeDecodeMatches(encoder, {pixels, pixels}, &stats), "");
    const Planes source = encoder.Source();
    const int stride = source.width / 2;
    // The encoder holds the picture bottom row first.
    for (int y = 0; y < kChromaHeight; ++y) {
      for (int x = 0; x < kChromaWidth; ++x) {
        const size_t at = static_cast<size_t>(kChromaHeight - 1 - y) * stride + x;
        ASSERT_EQ(source.u[at], u(x, y)) << x << "," << y;
        ASSERT_EQ(source.v[at], v(x, y)) << x << "," << y;
      }
    }
  }
  {
    SCOPED_TRACE("RGB24");
    DriverEncoder encoder(MakeFourcc('V', 'P', '6', '2'), kWidth, kHeight, 0, 24);
    ASSERT_TRUE(encoder.ok());
    // Grey, with a red last column and a blue last row (the first in memory is the bottom row).
    constexpr int kStride = (3 * kWidth + 3) & ~3;
    std::vector<uint8_t> pixels(static_cast<size_t>(kStride) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = pixels.data() + y * kStride + 3 * x;  // red, green, blue
        const bool blue = y == kHeight - 1, red = !blue && x == kWidth - 1;
        p[0] = blue ? 0 : (red ? 255 : 128);
        p[1] = blue || red ? 0 : 128;
        p[2] = blue ? 255 : (red ? 0 : 128);
      }
    }
    SequenceStats stats;
    ASSERT_EQ(EncodeDecodeMatches(encoder, {pixels, pixels}, &stats), "");
    const Planes source = encoder.Source();
    const int stride = source.width / 2;
    struct Expected {
      int x, y;
      int u, v;
    };
    // Red is U 90 V 240, blue U 240 V 110, grey U 128 V 128.
    for (const Expected& e : {Expected{kChromaWidth - 1, 0, 90, 240}, Expected{kChromaWidth - 1, 4, 90, 240},
                              Expected{0, kChromaHeight - 1, 240, 110}, Expected{kChromaWidth - 1, kChromaHeight - 1, 240, 110},
                              Expected{kChromaWidth - 2, 3, 128, 128}}) {
      SCOPED_TRACE(std::to_string(e.x) + "," + std::to_string(e.y));
      EXPECT_NEAR(source.u[static_cast<size_t>(e.y) * stride + e.x], e.u, 1);
      EXPECT_NEAR(source.v[static_cast<size_t>(e.y) * stride + e.x], e.v, 1);
    }
  }
}

// A request without a frame size says nothing of how big its output buffer is: it is refused in
// every build before anything is written, whatever the buffer holds.
TEST(Vp6Driver, ARequestWithoutAFrameSizeIsRefusedInEveryBuild) {
  constexpr uint8_t kUntouched = 0xA5;
  DriverEncoder encoder(MakeFourcc('V', 'P', '6', '2'), 64, 48);
  ASSERT_TRUE(encoder.ok());
  BitmapFormat in = Format(64, 48, MakeFourcc('I', '4', '2', '0'), 12);
  const auto pixels = PackI420(MakePicture(Pattern::kNoise, 64, 48, 0));
  for (const size_t bytes : {size_t{64}, static_cast<size_t>(encoder.capacity())}) {
    SCOPED_TRACE(bytes);
    BitmapFormat out = Format(64, 48, MakeFourcc('V', 'P', '6', '2'), 12);
    out.imageSize = static_cast<uint32_t>(encoder.capacity());
    std::vector<uint8_t> buffer(bytes, kUntouched);
    uint32_t flags = 0x10;
    CompressRequest request{};
    request.outputsUsed = 1;
    request.outputFormats[0] = &out;
    request.outputBuffers[0] = buffer.data();
    request.inputFormat = &in;
    request.inputPixels = pixels.data();
    request.frameFlags = &flags;
    EXPECT_EQ(DriverProcVP6(encoder.handle(), 0, kCompress, P(&request), sizeof(request)), kErrGeneric);
    EXPECT_EQ(out.imageSize, 0u);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kUntouched), static_cast<std::ptrdiff_t>(bytes));
  }
  // The same buffer with its size stated takes the frame.
  EncodedFrame frame;
  ASSERT_EQ(encoder.Encode(pixels, &frame), 0);
  EXPECT_FALSE(frame.bytes.empty());
}

// The encoder codes whole 16 x 16 blocks, and the get-size answer counts them: pictures only a
// few pixels thin or narrow, of noise, fit the buffer it asks for, frame after frame.
TEST(Vp6Driver, GetSizeCountsWholeBlocksSoThinNoisyPicturesFit) {
  const auto blocks = [](int side) { return (side + 15) / 16 * 16; };
  struct TCase {
    int width, height;
  };
  for (const TCase& c : {TCase{4080, 2}, TCase{4080, 6}, TCase{2, 4080}, TCase{2049, 4}, TCase{64, 48}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    DriverEncoder encoder(MakeFourcc('V', 'P', '6', '2'), c.width, c.height);
    ASSERT_TRUE(encoder.ok());
    EXPECT_EQ(encoder.capacity(), int64_t{blocks(c.width)} * blocks(c.height) * 2 + 4096);
    BitmapFormat format = Format(c.width, c.height, MakeFourcc('I', '4', '2', '0'), 12);
    BitmapFormat out{};
    ASSERT_EQ(DriverProcVP6(encoder.handle(), 0, kCompressGetFormat, P(&format), P(&out)), 0);
    EXPECT_EQ(out.imageSize, encoder.capacity());
    for (int i = 0; i < 3; ++i) {
      EncodedFrame frame;
      ASSERT_EQ(encoder.Encode(PackI420(MakePicture(Pattern::kNoise, c.width, c.height, i)), &frame), 0) << i;
      EXPECT_FALSE(frame.bytes.empty());
    }
  }
}

// A caller that gives the size of its output buffer (the request's frame size) is never
// written past it, in any build: a frame that does not fit, colour or alpha, is the general
// error, the buffer's bytes after that size stay as they were, and the next frame that fits is
// a key frame.
TEST(Vp6Driver, TheRequestsFrameSizeBoundsTheOutputInEveryBuild) {
  constexpr size_t kGuardBytes = 256;
  constexpr uint8_t kUntouched = 0xA5;
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "with alpha" : "colour");
    DriverEncoder encoder(MakeFourcc('V', 'P', '6', '2'), 64, 48, MakeFourcc('I', '4', '2', '0'), 12, alpha);
    ASSERT_TRUE(encoder.ok());
    BitmapFormat in = Format(64, 48, MakeFourcc('I', '4', '2', '0'), 12);
    for (const uint32_t room : {2u, 5u, 64u}) {
      SCOPED_TRACE(room);
      BitmapFormat out = Format(64, 48, MakeFourcc('V', 'P', '6', '2'), 12);
      const auto pixels = PackI420(MakePicture(Pattern::kNoise, 64, 48, static_cast<int>(room)));
      std::vector<uint8_t> buffer(room + kGuardBytes, kUntouched);
      uint32_t flags = 0;
      CompressRequest request{};
      request.outputsUsed = 1;
      request.outputFormats[0] = &out;
      request.outputBuffers[0] = buffer.data();
      request.inputFormat = &in;
      request.inputPixels = pixels.data();
      request.frameFlags = &flags;
      request.frameSize = room;
      EXPECT_EQ(DriverProcVP6(encoder.handle(), 0, kCompress, P(&request), sizeof(request)), kErrGeneric);
      EXPECT_EQ(out.imageSize, 0u);
      for (size_t at = room; at < buffer.size(); ++at) ASSERT_EQ(buffer[at], kUntouched) << "byte " << at;
    }
    EncodedFrame frame;
    ASSERT_EQ(encoder.Encode(PackI420(MakePicture(Pattern::kNoise, 64, 48, 9)), &frame), 0);
    EXPECT_TRUE(frame.key);
    EXPECT_FALSE(frame.bytes.empty());
  }
}

TEST(Vp6Driver, TemporaryFolderNameAndTooLongFolder) {
  const char* saved = std::getenv("TMPDIR");
  const std::string keep = saved ? saved : "";
  setenv("TMPDIR", "/var/tmp/vp6", 1);
  uint64_t handle = Open(MakeFourcc('V', 'P', '6', '2'));
  auto* instance = reinterpret_cast<Vp6DriverInstance*>(static_cast<uintptr_t>(handle));
  EXPECT_STREQ(instance->mainConfig.FirstPassFile, "/var/tmp/vp6/firstpass.fpf");
  EXPECT_STREQ(instance->alphaConfig.FirstPassFile, "/var/tmp/vp6/alpha-firstpass.fpf");
  Close(handle);
  setenv("TMPDIR", std::string(600, 'x').c_str(), 1);
  EXPECT_EQ(Open(MakeFourcc('V', 'P', '6', '2')), 0u);
  DriverProcVP6(0, 0, kDrvFree, 0, 0);
  if (saved) {
    setenv("TMPDIR", keep.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST(Vp6Memory, AlignedBlocksAndTrackedDoubleFree) {
  void* block = vp6enc::on2_memalign(32, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
  vp6enc::on2_free(block);
  const size_t before = vp6enc::xon2_tracked_count();
  void* tracked = vp6enc::xon2_memalign(32, 100, __FILE__, __LINE__);
  ASSERT_NE(tracked, nullptr);
  EXPECT_EQ(vp6enc::xon2_tracked_count(), before + 1);
  vp6enc::xon2_free(tracked, __FILE__, __LINE__);
  EXPECT_EQ(vp6enc::xon2_tracked_count(), before);
  ::testing::internal::CaptureStderr();
  vp6enc::xon2_free(tracked, "here", 7);  // reported, never released twice
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("not found in list; freed from file:here line:7"), std::string::npos);
}

}  // namespace
}  // namespace vp6test
