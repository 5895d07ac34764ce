#include "RecordingCameraHandler.h"

#include "media_camera/Camera.h"

#include "avcapture/SyntheticCamera.h"
#include "avcapture/TestPattern.h"
#include "avcapture/testing/PatternReader.h"
#include "avcapture/testing/ScriptedCaptureDevices.h"
#include "bridge_videocodecs/VideoDecompressor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace std::chrono_literals;
using avcapture::CScriptedCaptureDevices;
using avcapture::TPackedFrame;

constexpr int kCameraId = 7;
const std::string kDeviceId = "scripted:1";

// Packed 4:2:2 bars with the counter, as a camera delivers them.
std::vector<uint8_t> packedFrame(int width, int height, uint32_t number) {
  std::vector<uint8_t> rows(static_cast<size_t>(width) * 2 * static_cast<size_t>(height));
  avcapture::TTestPattern::draw(rows.data(), static_cast<size_t>(width) * 2, width, height, number);
  return rows;
}

struct TRgb {
  int r, g, b;
};
// The bars' second entry is yellow and the sixth red (studio-range BT.601).
constexpr TRgb kYellow{235, 235, 16};
constexpr TRgb kRed{235, 16, 16};

void expectNear(TRgb got, TRgb want, const char* where) {
  constexpr int kTolerance = 24;
  EXPECT_NEAR(got.r, want.r, kTolerance) << where;
  EXPECT_NEAR(got.g, want.g, kTolerance) << where;
  EXPECT_NEAR(got.b, want.b, kTolerance) << where;
}

TRgb bgraAt(const std::vector<std::byte>& bgra, int width, int x, int y) {
  const std::byte* p = bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
  return {std::to_integer<int>(p[2]), std::to_integer<int>(p[1]), std::to_integer<int>(p[0])};
}

class CameraTest : public testing::Test {
 protected:
  void SetUp() override {
    devices = std::make_shared<CScriptedCaptureDevices>(
        std::vector<avcapture::TCaptureDeviceInfo>{{kDeviceId, "Scripted Camera"}});
    avcapture::ICaptureDevices::setSystemForTests(devices);
  }
  void TearDown() override { avcapture::ICaptureDevices::setSystemForTests(nullptr); }

  std::unique_ptr<CCamera> startedCamera(int width, int height, bool gateway = false) {
    auto camera = std::make_unique<CCamera>(kCameraId, std::wstring(L"Scripted Camera"), kDeviceId, gateway);
    camera->setOutputHandler(&handler);
    camera->initialize(CSize(width, height), 15);
    EXPECT_TRUE(camera->start());
    return camera;
  }
  void deliver(int width, int height, uint32_t number) {
    const auto rows = packedFrame(width, height, number);
    ASSERT_TRUE(devices->deliver(TPackedFrame{rows.data(), static_cast<size_t>(width) * 2, width, height}));
  }

  std::shared_ptr<CScriptedCaptureDevices> devices;
  CRecordingCameraHandler handler;
};

TEST_F(CameraTest, InitializeRoundsTheSizeToWhatCaptureTakes) {
  const std::pair<CSize, CSize> cases[] = {{CSize(10, 5), CSize(16, 8)},
                                           {CSize(1000, 700), CSize(992, 696)},
                                           {CSize(5000, 5000), CSize(4096, 4096)},
                                           {CSize(960, 540), CSize(960, 536)},
                                           {CSize(640, 480), CSize(640, 480)}};
  CCamera camera(1, L"c", kDeviceId, false);
  for (const auto& [asked, chosen] : cases) {
    EXPECT_TRUE(camera.initialize(asked, 30));
    EXPECT_EQ(camera.selectedMode().size, chosen) << asked.cx << " x " << asked.cy;
    EXPECT_EQ(camera.selectedMode().frameRate, 30);
    EXPECT_EQ(camera.selectedMode().reserved2, 46);
  }
  EXPECT_TRUE(camera.supportedModes().empty());
}

TEST_F(CameraTest, StartPauseAndStopFollowTheCameraState) {
  CCamera camera(1, L"c", kDeviceId, false);
  EXPECT_FALSE(camera.start()) << "not initialised";
  EXPECT_FALSE(camera.pause(true)) << "not started";
  camera.initialize(CSize(64, 48), 15);
  EXPECT_TRUE(camera.start());
  EXPECT_FALSE(camera.start()) << "already started";
  EXPECT_TRUE(camera.isStarted());
  EXPECT_EQ(devices->lastFormat().width, 64);
  EXPECT_EQ(devices->lastFormat().height, 48);
  EXPECT_TRUE(camera.pause(true));
  EXPECT_FALSE(camera.pause(true));
  EXPECT_TRUE(camera.pause(false));
  EXPECT_FALSE(camera.stop());
  EXPECT_TRUE(camera.isStopped());
  EXPECT_FALSE(camera.isStarted());
  EXPECT_FALSE(devices->deliver(TPackedFrame{})) << "the session ended";
  // A stopped camera starts again.
  EXPECT_TRUE(camera.start());
  EXPECT_EQ(devices->startCount(), 2);
}

TEST_F(CameraTest, ADeviceThatCannotStartLeavesTheCameraToBeStopped) {
  devices->failNextStart("busy");
  CCamera camera(1, L"c", kDeviceId, false);
  camera.initialize(CSize(64, 48), 15);
  EXPECT_FALSE(camera.start());
  EXPECT_TRUE(camera.isStarted());
  camera.stop();
  EXPECT_TRUE(camera.start());
  CCamera gone(2, L"gone", "scripted:none", false);
  gone.initialize(CSize(64, 48), 15);
  EXPECT_FALSE(gone.start());
}

// Frames reach the page as BGRA in their own colours, and a paused camera hands out nothing.
TEST_F(CameraTest, FramesReachThePageInTheirColours) {
  auto camera = startedCamera(64, 48);
  deliver(64, 48, 1);
  {
    std::lock_guard lock(handler.mutex);
    ASSERT_EQ(handler.bitmapSizes.size(), 1u);
    EXPECT_EQ(handler.bitmapSizes[0], CSize(64, 48));
    EXPECT_EQ(handler.bitmapCameraIds[0], kCameraId);
    ASSERT_EQ(handler.lastBitmap.size(), 64u * 48 * 4);
    expectNear(bgraAt(handler.lastBitmap, 64, 12, 40), kYellow, "yellow bar");
    expectNear(bgraAt(handler.lastBitmap, 64, 44, 40), kRed, "red bar");
    EXPECT_TRUE(handler.sent.empty()) << "no stream parameters yet";
  }
  camera->pause(true);
  deliver(64, 48, 2);
  // A frame of another size than the capture size is dropped.
  camera->pause(false);
  deliver(32, 48, 3);
  std::lock_guard lock(handler.mutex);
  EXPECT_EQ(handler.bitmapSizes.size(), 1u);
}

// With parameters but no stream id nothing is encoded; the id makes the encoder while capturing.
// The payloads decode back to the camera's picture with its frame counter.
TEST_F(CameraTest, EncodesForTheTargetStreamOnceItHasParametersAndAnId) {
  auto camera = startedCamera(640, 480);
  EXPECT_FALSE(camera->setCompressorParameters(kVideoVp6, 614400, 80, 100));
  deliver(640, 480, 0);
  EXPECT_TRUE(camera->setTargetStreamId("stream-1"));
  EXPECT_EQ(camera->getTargetStreamId(), "stream-1");
  for (uint32_t n = 1; n <= 4; ++n) deliver(640, 480, n);
  // The same parameters again keep the encoder: the next frame is a delta frame.
  EXPECT_FALSE(camera->setCompressorParameters(kVideoVp6, 614400, 80, 100));
  deliver(640, 480, 5);
  std::lock_guard lock(handler.mutex);
  ASSERT_EQ(handler.sent.size(), 5u);
  auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoVp6);
  for (size_t i = 0; i < handler.sent.size(); ++i) {
    const auto& payload = handler.sent[i];
    EXPECT_EQ(payload.streamId, "stream-1");
    EXPECT_EQ(payload.data[0], std::byte{static_cast<uint8_t>(i == 0 ? 0x14 : 0x24)}) << i;
    auto* copy = new std::byte[payload.data.size()];
    std::memcpy(copy, payload.data.data(), payload.data.size());
    ASSERT_TRUE(decoder->decompressVideo(CVideoMessage(0ms, {copy, payload.data.size()}, true)));
    const CMemoryBitmap& bitmap = *decoder->getBitmap();
    EXPECT_EQ(avcapture::readFrameCounter(bitmap.rawBuffer().first, bitmap.stride(), 640), i + 1);
    if (i == 0) {
      std::vector<std::byte> bgra(bitmap.rawBuffer().first, bitmap.rawBuffer().first + bitmap.rawBuffer().second);
      expectNear(bgraAt(bgra, 640, 120, 400), kYellow, "decoded yellow bar");
      expectNear(bgraAt(bgra, 640, 440, 400), kRed, "decoded red bar");
    }
  }
}

TEST_F(CameraTest, NewParametersMakeANewEncoderAndStopEndsIt) {
  auto camera = startedCamera(64, 48);
  camera->setTargetStreamId("s");
  camera->setCompressorParameters(kVideoVp6, 614400, 80, 100);
  deliver(64, 48, 0);
  camera->setCompressorParameters(kVideoVp6, 307200, 80, 100);
  deliver(64, 48, 1);
  // Codecs without an encoder: frames only reach the page.
  camera->setCompressorParameters(kVideoSorenson, 307200, 80, 100);
  deliver(64, 48, 2);
  {
    std::lock_guard lock(handler.mutex);
    ASSERT_EQ(handler.sent.size(), 2u);
    EXPECT_EQ(handler.sent[1].data[0], std::byte{0x14}) << "a new encoder starts with a key frame";
    EXPECT_EQ(handler.bitmapSizes.size(), 3u);
  }
  camera->stop();
  std::lock_guard lock(handler.mutex);
  EXPECT_EQ(handler.cancels, 1);
}

// In gateway mode each frame goes to the page and raw (24-bit blue-green-red) to the gateway,
// never to a stream; the horizontal flip reaches both.
TEST_F(CameraTest, GatewayModeHandsOverRawMirroredFrames) {
  auto camera = startedCamera(64, 48, true);
  camera->setCompressorParameters(kVideoVp6, 614400, 80, 100);
  camera->setTargetStreamId("s");
  camera->setImageFlip(true, true);
  EXPECT_EQ(camera->getImageFlip(), std::make_pair(true, true));
  deliver(64, 48, 0);
  std::lock_guard lock(handler.mutex);
  ASSERT_EQ(handler.bitmapSizes.size(), 1u);
  ASSERT_EQ(handler.rawSizes.size(), 1u);
  EXPECT_EQ(handler.rawSizes[0], CSize(64, 48));
  EXPECT_TRUE(handler.sent.empty());
  // Mirrored: the red bar is on the left, the yellow on the right; rows stay in their order.
  expectNear(bgraAt(handler.lastBitmap, 64, 64 - 1 - 44, 40), kRed, "mirrored red");
  expectNear(bgraAt(handler.lastBitmap, 64, 64 - 1 - 12, 40), kYellow, "mirrored yellow");
  const size_t stride = (64 * 3 + 3) & ~size_t{3};
  ASSERT_EQ(handler.lastRawFrame.size(), stride * 48);
  const std::byte* p = handler.lastRawFrame.data() + 40 * stride + (64 - 1 - 44) * 3;
  expectNear({std::to_integer<int>(p[2]), std::to_integer<int>(p[1]), std::to_integer<int>(p[0])}, kRed, "raw red");
  const std::byte* yellow = handler.lastRawFrame.data() + 40 * stride + (64 - 1 - 12) * 3;
  expectNear({std::to_integer<int>(yellow[2]), std::to_integer<int>(yellow[1]), std::to_integer<int>(yellow[0])},
             kYellow, "raw yellow");
}

// The synthetic camera through the whole capture path: numbered frames in order.
TEST_F(CameraTest, TheSyntheticCameraDeliversNumberedFramesInOrder) {
  avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
  CCamera camera(kCameraId, L"Synthetic", avcapture::CSyntheticCameraDevices::kUniqueId, false);
  camera.setOutputHandler(&handler);
  camera.initialize(CSize(320, 240), 60);
  ASSERT_TRUE(camera.start());
  camera.setCompressorParameters(kVideoVp6, 614400, 80, 100);
  camera.setTargetStreamId("s");
  ASSERT_TRUE(handler.waitUntil([&] { return handler.sent.size() >= 5; }));
  camera.stop();
  std::lock_guard lock(handler.mutex);
  auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoVp6);
  std::optional<uint32_t> previous;
  for (const auto& payload : handler.sent) {
    auto* copy = new std::byte[payload.data.size()];
    std::memcpy(copy, payload.data.data(), payload.data.size());
    ASSERT_TRUE(decoder->decompressVideo(CVideoMessage(0ms, {copy, payload.data.size()}, true)));
    const auto counter =
        avcapture::readFrameCounter(decoder->getBitmap()->rawBuffer().first, decoder->getBitmap()->stride(), 320);
    ASSERT_TRUE(counter);
    if (previous) EXPECT_EQ(*counter, *previous + 1);
    previous = counter;
  }
}

}  // namespace
