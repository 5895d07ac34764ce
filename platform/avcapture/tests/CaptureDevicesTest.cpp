#include "avcapture/MjpegDecoder.h"
#include "avcapture/CaptureDevices.h"
#include "avcapture/PackedFormats.h"
#include "avcapture/SyntheticCamera.h"
#include "avcapture/TestPattern.h"
#include "avcapture/V4l2Devices.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define QUENTH_ALLOCATIONS_SEEN 1
#endif
#endif

#include <atomic>

namespace {

using namespace avcapture;

// The largest block allocated since the last reset, where the build lets the test see every
// allocation (address-sanitized builds); the hooks stay installed for the process.
std::atomic<size_t> gLargestAllocation{0};
bool watchAllocations() {
#ifdef QUENTH_ALLOCATIONS_SEEN
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(
      [](const volatile void*, size_t size) {
        size_t seen = gLargestAllocation.load();
        while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
        }
      },
      [](const volatile void*) {}) != 0;
  gLargestAllocation = 0;
  return installed;
#else
  return false;
#endif
}

std::vector<uint8_t> readData(const std::string& name) {
  const char* folder = std::getenv("QUENTH_TEST_DATA");
  std::ifstream in(std::string(folder != nullptr ? folder : "data") + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The counter from the luma of a packed 4:2:2 frame.
uint32_t counterOf(const TPackedFrame& f) {
  const int block = TTestPattern::counterBlockWidth(f.width);
  uint32_t value = 0;
  const uint8_t* row = f.data + static_cast<size_t>(TTestPattern::kCounterRows / 2) * f.bytesPerRow;
  for (int bit = 0; bit < TTestPattern::kCounterBits; ++bit) {
    const int x = bit * block + block / 2;
    value = (value << 1) | (row[static_cast<size_t>(x) * 2 + 1] > 128 ? 1u : 0u);
  }
  return value;
}

class CCountingSink : public ICaptureFrameSink {
 public:
  void onFrame(const TPackedFrame& frame) override {
    const uint32_t counter = counterOf(frame);
    // The left bar is white, the right one black, below the counter.
    const uint8_t* row = frame.data + static_cast<size_t>(frame.height - 1) * frame.bytesPerRow;
    const bool bars = row[1] == 235 && row[static_cast<size_t>(frame.width - 1) * 2 + 1] == 16;
    std::lock_guard lock(mutex);
    counters.push_back(counter);
    barsSeen = barsSeen && bars;
    width = frame.width;
    changed.notify_all();
  }
  void onCaptureError(const std::string&) override {}
  bool waitFor(size_t frames) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return counters.size() >= frames; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint32_t> counters;
  bool barsSeen = true;
  int width = 0;
};

TEST(PackedFormats, YuyvBecomesUyvyAsFfmpegConvertsIt) {
  const auto yuyv = readData("yuyv_32x16.raw");
  const auto uyvy = readData("uyvy_32x16.raw");
  ASSERT_EQ(yuyv.size(), 32u * 16 * 2);
  ASSERT_EQ(uyvy.size(), yuyv.size());
  std::vector<uint8_t> converted(uyvy.size());
  yuyvToUyvy(yuyv.data(), 64, converted.data(), 64, 32, 16);
  EXPECT_EQ(converted, uyvy);
  // Rows padded on the V4L2 side are read by their own length.
  std::vector<uint8_t> padded(16 * 80);
  for (int y = 0; y < 16; ++y) std::copy_n(yuyv.begin() + y * 64, 64, padded.begin() + y * 80);
  std::fill(converted.begin(), converted.end(), 0);
  yuyvToUyvy(padded.data(), 80, converted.data(), 64, 32, 16);
  EXPECT_EQ(converted, uyvy);
}

// JPEG frames of 4:2:2 and 4:2:0 cameras come out as FFmpeg's own decoder converts them (up to
// the rounding of the chroma filter), into rows padded or not; broken frames are errors.
TEST(MjpegDecoder, FramesBecomeUyvyAsFfmpegDecodesThem) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 32;
  constexpr size_t kRow = kWidth * 2;
  for (const char* sampling : {"422", "420"}) {
    const auto jpeg = readData(std::string("mjpeg") + sampling + "_64x32.jpg");
    const auto expected = readData(std::string("uyvy_from_mjpeg") + sampling + "_64x32.raw");
    ASSERT_FALSE(jpeg.empty());
    ASSERT_EQ(expected.size(), kRow * kHeight);
    CMjpegDecoder decoder;
    for (const size_t stride : {kRow, kRow + 16}) {
      std::vector<uint8_t> target(stride * kHeight, 0xEE);
      std::string error;
      ASSERT_TRUE(decoder.decode(jpeg.data(), jpeg.size(), target.data(), stride, kWidth, kHeight, error)) << error;
      int largest = 0;
      for (int y = 0; y < kHeight; ++y) {
        for (size_t x = 0; x < kRow; ++x) {
          largest = std::max(largest, std::abs(target[y * stride + x] - expected[y * kRow + x]));
        }
        for (size_t x = kRow; x < stride; ++x) ASSERT_EQ(target[y * stride + x], 0xEE) << "past the row";
      }
      EXPECT_LE(largest, 2) << sampling;
    }
  }
  const auto jpeg = readData("mjpeg422_64x32.jpg");
  CMjpegDecoder decoder;
  std::vector<uint8_t> target(kRow * kHeight);
  std::string error;
  EXPECT_FALSE(decoder.decode(jpeg.data(), jpeg.size() / 3, target.data(), kRow, kWidth, kHeight, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(decoder.decode(jpeg.data(), jpeg.size(), target.data(), kRow, kWidth * 2, kHeight, error))
      << "a frame of another size";
  const std::vector<uint8_t> noise(500, 0x5A);
  EXPECT_FALSE(decoder.decode(noise.data(), noise.size(), target.data(), kRow, kWidth, kHeight, error));
  EXPECT_TRUE(decoder.decode(jpeg.data(), jpeg.size(), target.data(), kRow, kWidth, kHeight, error))
      << "good frames decode after broken ones: " << error;
}

// A 21-byte frame of a hostile device claims 8192 x 16384 pixels: it is refused by its header
// before the decoder allocates anything for it.
TEST(MjpegDecoder, RefusesAFrameWhoseHeaderClaimsAnotherSize) {
  constexpr int kWidth = 64, kHeight = 32;
  const auto hostile = readData("mjpeg-sof2-8192x16384.jpg");
  ASSERT_EQ(hostile.size(), 21u);
  CMjpegDecoder decoder;
  std::vector<uint8_t> target(kWidth * 2 * kHeight);
  std::string error;
  const bool watched = watchAllocations();
  EXPECT_FALSE(decoder.decode(hostile.data(), hostile.size(), target.data(), kWidth * 2, kWidth, kHeight, error));
  EXPECT_EQ(error, "MJPEG frame of another size than the device's");
  if (watched) EXPECT_LT(gLargestAllocation.load(), size_t{1} << 20);
  // The same claim without the walk to find it (garbage before the header) is refused by the decoder.
  std::vector<uint8_t> hidden{0x00, 0x11};
  hidden.insert(hidden.end(), hostile.begin(), hostile.end());
  watchAllocations();
  EXPECT_FALSE(decoder.decode(hidden.data(), hidden.size(), target.data(), kWidth * 2, kWidth, kHeight, error));
  if (watched) EXPECT_LT(gLargestAllocation.load(), size_t{1} << 20);
  const auto good = readData("mjpeg422_64x32.jpg");
  EXPECT_TRUE(decoder.decode(good.data(), good.size(), target.data(), kWidth * 2, kWidth, kHeight, error)) << error;
}

// The converter writes whole pixel pairs: a frame of odd width once took it past the last row.
TEST(MjpegDecoder, AFrameOfOddWidthFillsOnlyItsRows) {
  constexpr int kWidth = 63, kHeight = 32;
  constexpr size_t kRow = kWidth * 2;
  const auto jpeg = readData("mjpeg422_63x32.jpg");
  ASSERT_FALSE(jpeg.empty());
  CMjpegDecoder decoder;
  std::vector<uint8_t> target(kRow * kHeight + 64, 0xEE);
  std::string error;
  ASSERT_TRUE(decoder.decode(jpeg.data(), jpeg.size(), target.data(), kRow, kWidth, kHeight, error)) << error;
  for (size_t at = kRow * kHeight; at < target.size(); ++at) ASSERT_EQ(target[at], 0xEE) << "past the last row";
  // Luma of the top-left pixel: the test source's first column is not black.
  EXPECT_NE(target[1], 0xEE);
}

TEST(SyntheticCamera, DeliversNumberedColourBarsUntilStopped) {
  for (const auto& [width, rate] : {std::pair{640, 60}, std::pair{1366, 60}, std::pair{320, 0}}) {
    CSyntheticCameraDevices devices;
    ASSERT_EQ(devices.devices().size(), 1u);
    auto session = devices.openSession(CSyntheticCameraDevices::kUniqueId);
    ASSERT_TRUE(session);
    CCountingSink sink;
    std::string error;
    // A rate of 0 is clamped to the slowest rate, not divided by.
    ASSERT_TRUE(session->start({width, 240, rate}, &sink, error)) << error;
    ASSERT_TRUE(sink.waitFor(rate == 0 ? 2 : 5));
    session->stop();
    std::lock_guard lock(sink.mutex);
    const size_t seen = sink.counters.size();
    for (size_t i = 0; i < seen; ++i) EXPECT_EQ(sink.counters[i], i);
    EXPECT_TRUE(sink.barsSeen);
    EXPECT_EQ(sink.width, width);
  }
}

TEST(SyntheticCamera, RefusesUnusableFormatsAndOtherIds) {
  CSyntheticCameraDevices devices;
  EXPECT_FALSE(devices.openSession("v4l2:/dev/video0"));
  auto session = devices.openSession(CSyntheticCameraDevices::kUniqueId);
  CCountingSink sink;
  std::string error;
  for (const TCaptureFormat& f : {TCaptureFormat{0, 240, 15}, TCaptureFormat{320, 0, 15}, TCaptureFormat{5000, 240, 15}}) {
    EXPECT_FALSE(session->start(f, &sink, error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(session->start({320, 240, 15}, nullptr, error));
}

// Without a V4L2 camera the machine's list is the synthetic camera.
TEST(CaptureDevices, TheMachineOffersTheSyntheticCameraWithoutV4l2Devices) {
  CV4l2Devices v4l2;
  const auto real = v4l2.devices();
  const auto listed = ICaptureDevices::system()->devices();
  if (real.empty()) {
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].uniqueId, CSyntheticCameraDevices::kUniqueId);
  } else {
    EXPECT_EQ(listed.size(), real.size());
  }
  EXPECT_TRUE(ICaptureDevices::system()->openSession(CSyntheticCameraDevices::kUniqueId));
  EXPECT_FALSE(ICaptureDevices::system()->openSession("/dev/no-such-camera"));
}

}  // namespace
