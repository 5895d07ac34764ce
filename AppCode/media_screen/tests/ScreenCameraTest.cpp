// The engine's life cycle and its Screen share frames: to the page, to the gateway and as VP6 to
// a stream, with the pointer state and cursor messages.
#include "ScreenCameraFixture.h"

#include "bridge_videocodecs/VideoDecompressor.h"
#include "testpeers/waitfor.h"

#include <cstdlib>
#include <cstring>

namespace {

TEST_F(ScreenCameraFixture, StartsPausesAndStopsOnlyWhereThatMeansSomething) {
  CScreenCamera idle(nullptr, true, false);
  EXPECT_FALSE(idle.initialized());
  EXPECT_FALSE(idle.start(8));

  desktop->addDisplay({0, 0, 320, 200}, kWallpaper);
  CScreenCamera& camera = makeEngine(true);
  shareDisplay(1);
  EXPECT_TRUE(camera.initialized());
  EXPECT_FALSE(camera.stop());
  EXPECT_FALSE(camera.pause(true));
  ASSERT_TRUE(camera.start(8));
  EXPECT_EQ(camera.frameInterval(), std::chrono::milliseconds(125));
  EXPECT_FALSE(camera.start(8));
  EXPECT_TRUE(consumer.waitForBitmaps(1));
  EXPECT_FALSE(camera.pause(false));
  EXPECT_TRUE(camera.pause(true));
  EXPECT_EQ(camera.state(), CScreenCamera::kPaused);
  EXPECT_FALSE(camera.pause(true));
  const size_t whilePaused = consumer.bitmapCount();
  EXPECT_TRUE(camera.setOutputResolution({100, 100}));
  EXPECT_TRUE(camera.pause(false));
  EXPECT_TRUE(consumer.waitForBitmaps(whilePaused + 1));
  EXPECT_TRUE(camera.stop());
  EXPECT_EQ(camera.state(), CScreenCamera::kStopped);
  EXPECT_FALSE(camera.setOutputResolution({100, 100}));
  EXPECT_EQ(consumer.resumes.load(), 3);  // two starts and the unpause
  EXPECT_EQ(consumer.cancels.load(), 2);
  // A stopped engine starts again.
  ASSERT_TRUE(camera.start(2));
  EXPECT_EQ(camera.frameInterval(), std::chrono::milliseconds(500));
  EXPECT_TRUE(camera.stop());
}

TEST_F(ScreenCameraFixture, FramesShowTheSharedDisplayRowForRow) {
  // Rows handed out longer than their pixels must not shear the frame.
  desktop->setImageRowPadding(24);
  desktop->addDisplay({0, 0, 1366, 768}, kWallpaper);
  const auto second = desktop->addDisplay({1366, 0, 800, 600}, kYellow);
  desktop->addApplication("Editor", 10);
  desktop->addWindow(10, "Left", {100, 100, 400, 300}, kRed);
  desktop->addWindow(10, "Across", {1300, 500, 200, 50}, kGreen);
  desktop->setMousePosition({200, 300});
  makeEngine(true);
  shareDisplay(1);
  ASSERT_TRUE(engine->start(8));
  auto frame = nextFrame();
  ASSERT_EQ(frame.size, (CSize{1366, 768}));
  ASSERT_EQ(frame.pixels.size(), 1366u * 768 * 4);
  EXPECT_EQ(frame.at(150, 150), colour(kRed));
  EXPECT_EQ(frame.at(499, 399), colour(kRed));
  EXPECT_EQ(frame.at(500, 399), colour(kWallpaper));
  EXPECT_EQ(frame.at(1365, 520), colour(kGreen));
  EXPECT_EQ(frame.at(0, 767), colour(kWallpaper));
  EXPECT_EQ(frame.cursor, (NsQuenth::CursorState{200, 300, 1, false, true}));
  EXPECT_EQ(engine->captureDimension(), (CSize{1366, 768}));
  engine->stop();

  // The second display: its own pixels, the pointer relative to its corner.
  desktop->setMousePosition({1400, 50});
  makeEngine(true);
  shareDisplay(second, "Display#2");
  EXPECT_EQ(engine->GetSharedMonitor(), 2);
  ASSERT_TRUE(engine->start(8));
  frame = nextFrame();
  ASSERT_EQ(frame.size, (CSize{800, 600}));
  EXPECT_EQ(frame.at(0, 520), colour(kGreen));
  EXPECT_EQ(frame.at(200, 520), colour(kYellow));
  EXPECT_EQ(frame.cursor.x, 34);
  EXPECT_EQ(frame.cursor.y, 50);
}

TEST_F(ScreenCameraFixture, CursorImageIsDrawnAQuarterInFromItsCorner) {
  desktop->addDisplay({0, 0, 200, 100}, kWallpaper);
  desktop::CursorImage cursor{desktop::RgbaImage(8, 8), {}};
  for (auto& byte : cursor.image.pixels) byte = 0xFF;  // opaque white
  desktop->setCursor(cursor);
  desktop->setMousePosition({50, 40});
  makeEngine(true);
  shareDisplay(1);
  engine->setDisplayCursorImageFlag(true);
  ASSERT_TRUE(engine->start(8));
  auto frame = nextFrame();
  const std::vector<uint8_t> white{255, 255, 255, 255};
  EXPECT_EQ(frame.at(48, 38), white);
  EXPECT_EQ(frame.at(55, 45), white);
  EXPECT_EQ(frame.at(47, 40), colour(kWallpaper));
  EXPECT_EQ(frame.at(56, 40), colour(kWallpaper));
}

TEST_F(ScreenCameraFixture, CursorMessagesFollowThePointer) {
  desktop->addDisplay({0, 0, 320, 200}, kWallpaper);
  desktop->setMousePosition({5, 6});
  makeEngine(true);
  shareDisplay(1);
  engine->setTargetStreamId("screen");
  ASSERT_TRUE(engine->start(8));
  ASSERT_TRUE(app.waitForCommands(1));
  auto first = app.commands().front();
  EXPECT_EQ(first.name, "handleCursorDataMessage");
  EXPECT_EQ(first.streamId, "screen");
  ASSERT_EQ(first.params.size(), 5u);
  EXPECT_EQ(first.params[0].asInt(), 5);
  EXPECT_EQ(first.params[1].asInt(), 6);
  EXPECT_EQ(first.params[2].asInt(), 1);
  EXPECT_FALSE(first.params[3].asBool());
  EXPECT_TRUE(first.params[4].asBool());
  // A moved pointer is reported with the next frame; then the interval is a day, so the message
  // after it can only come from a change.
  engine->setCursorMsgProps("cursor", std::chrono::hours(24));
  desktop->setMousePosition({7, 8});
  ASSERT_TRUE(app.waitForCommands(2));
  desktop->setMousePosition({9, 10});
  ASSERT_TRUE(app.waitForCommands(3));
  auto commands = app.commands();
  EXPECT_EQ(commands[2].name, "cursor");
  EXPECT_EQ(commands[2].params[0].asInt(), 9);
  EXPECT_EQ(commands[2].params[1].asInt(), 10);
  EXPECT_EQ(engine->getCursorMsgProps().second, std::chrono::hours(24));
}

TEST_F(ScreenCameraFixture, PaletteIsKeptOutOfTheFrame) {
  desktop->addDisplay({0, 0, 320, 200}, kWallpaper);
  const auto second = desktop->addDisplay({320, 0, 320, 200}, kWallpaper);
  desktop->addApplication("Velnor Quenth", 30);
  desktop->addApplication("Editor", 10);
  desktop->addWindow(10, "Under", {0, 0, 100, 100}, kRed);
  desktop->addWindow(30, "Palette", {20, 20, 40, 40}, kBlue);
  app.visible = true;
  // The main display: the application's own windows are left out of the picture.
  makeEngine(true);
  shareDisplay(1);
  ASSERT_TRUE(engine->start(8));
  auto frame = nextFrame();
  EXPECT_EQ(frame.at(30, 30), colour(kRed));
  engine->stop();
  // Another display: the palette's place is hatched over.
  app.setPaletteRect(SRECT{400, 440, 50, 90});
  makeEngine(true);
  shareDisplay(second, "Display#2");
  ASSERT_TRUE(engine->start(8));
  frame = nextFrame();
  const std::vector<uint8_t> white{255, 255, 255, 255}, blue{0, 0, 255, 255};
  EXPECT_EQ(frame.at(81, 55), white);  // off the cell's diagonals
  EXPECT_EQ(frame.at(80, 87), blue);  // on a diagonal, cells counted from the bottom
  EXPECT_EQ(frame.at(79, 55), colour(kWallpaper));
  EXPECT_EQ(frame.at(120, 90), colour(kWallpaper));
}

TEST_F(ScreenCameraFixture, RemoteInputAndSystemSoundGoToTheirInstalledParts) {
  struct TRemote : IScreenRemoteControl {
    std::vector<int>* seen;
    void mouseEvent(double, double, TAction action) override { seen->push_back(action); }
    void keyEvent(int keyCode, TAction action) override { seen->push_back(action * 1000 + keyCode); }
    void stop() override { seen->push_back(-1); }
  };
  struct TAudio : IScreenAudioCapture {
    std::vector<std::string>* seen;
    void start() override { seen->push_back("start"); }
    void stop() override { seen->push_back("stop"); }
  };
  std::vector<int> remote;
  std::vector<std::string> audio;
  desktop->addDisplay({0, 0, 64, 64}, kWallpaper);
  makeEngine(true);
  shareDisplay(1);
  // Without installed parts input is ignored and no sound is shared.
  EXPECT_TRUE(engine->onMouseMove(0.5, 0.5));
  engine->enableAudioSharing();
  EXPECT_FALSE(engine->audioSharingEnabled());
  makeEngine(true);
  shareDisplay(1);
  IScreenRemoteControl::setFactory([&](CScreenCamera&) {
    auto made = std::make_unique<TRemote>();
    made->seen = &remote;
    return made;
  });
  IScreenAudioCapture::setFactory([&](CScreenCamera&) {
    auto made = std::make_unique<TAudio>();
    made->seen = &audio;
    return made;
  });
  engine->enableAudioSharing();
  ASSERT_TRUE(engine->start(8));
  EXPECT_TRUE(engine->onRightMouseDown(0.1, 0.2));
  EXPECT_TRUE(engine->onKeyDown(65));
  ASSERT_TRUE(engine->stop());
  engine.reset();
  EXPECT_EQ(remote, (std::vector<int>{IScreenRemoteControl::kRightDown, 7065, -1}));
  EXPECT_EQ(audio, (std::vector<std::string>{"start", "stop"}));
  IScreenRemoteControl::setFactory(nullptr);
  IScreenAudioCapture::setFactory(nullptr);
}

TEST_F(ScreenCameraFixture, LoopbackIsLeftOutOnlyInPaletteModeAwayFromTheShare) {
  struct TCase {
    bool windowHandler, palette, mode, visible;
    int icon;
    bool want;
  };
  CScreenCamera& camera = makeEngine(true);
  for (const TCase& c : {TCase{false, true, true, true, 5, true}, TCase{true, true, false, false, 5, true},
                         TCase{true, true, true, false, 1, false}, TCase{true, true, true, true, 5, false},
                         TCase{true, true, true, true, 0, true}, TCase{true, true, true, true, 1, true},
                         TCase{true, true, true, true, 7, true}, TCase{true, false, true, false, 5, true}}) {
    app.windowHandler = c.windowHandler;
    app.palettePanel = c.palette;
    app.paletteMode = c.mode;
    app.visible = c.visible;
    app.icon = c.icon;
    EXPECT_EQ(camera.getWantLoopbackImage(), c.want) << c.windowHandler << c.palette << c.mode << c.visible << c.icon;
  }
}

TEST_F(ScreenCameraFixture, GatewayGetsRawFrames) {
  desktop->addDisplay({0, 0, 64, 32}, kBlue);
  makeEngine(false, true);
  shareDisplay(1);
  ASSERT_TRUE(engine->start(8));
  ASSERT_TRUE(consumer.waitForRawFrames(1));
  auto frame = consumer.lastRawFrame();
  EXPECT_EQ(frame.size, (CSize{64, 32}));
  ASSERT_EQ(frame.pixels.size(), 64u * 32 * 4);
  EXPECT_EQ(frame.at(63, 31), colour(kBlue));
  EXPECT_TRUE(app.videos().empty());
}

TEST_F(ScreenCameraFixture, ResizedDisplayDropsFramesInsteadOfReadingPastThem) {
  desktop->addDisplay({0, 0, 640, 480}, kWallpaper);
  makeEngine(true);
  shareDisplay(1);
  ASSERT_TRUE(engine->start(8));
  ASSERT_TRUE(consumer.waitForBitmaps(1));
  desktop->resizeDisplay(1, {0, 0, 320, 240});
  // The capture looks at the display again and again, but no frame of another size appears and
  // nothing is read beyond either image (the sanitizers watch).
  const int queries = desktop->boundsQueries();
  const size_t frames = consumer.bitmapCount();
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return desktop->boundsQueries() > queries + 20; }, std::chrono::seconds(30)));
  EXPECT_LE(consumer.bitmapCount(), frames + 1);
  EXPECT_EQ(consumer.lastBitmap().size, (CSize{640, 480}));
  desktop->resizeDisplay(1, {0, 0, 640, 480});
  EXPECT_TRUE(consumer.waitForBitmaps(consumer.bitmapCount() + 1));
  EXPECT_EQ(consumer.lastBitmap().size, (CSize{640, 480}));
}

// Decodes a VP6 message body into R, G, B at a pixel.
std::vector<int> decodedAt(IVideoDecompressor& decoder, int x, int y) {
  const CMemoryBitmap* bitmap = decoder.getBitmap();
  const auto* p = reinterpret_cast<const uint8_t*>(bitmap->rawBuffer().first) + static_cast<size_t>(y) * bitmap->stride() +
                  static_cast<size_t>(x) * 4;
  return {p[2], p[1], p[0]};  // stored blue, green, red, alpha
}

bool near(const std::vector<int>& got, const Rgba& want) {
  for (int k = 0; k < 3; ++k) {
    if (std::abs(got[k] - want[k]) > 40) return false;
  }
  return true;
}

TEST_F(ScreenCameraFixture, VideoToAStreamDecodesWithoutShear) {
  desktop->addDisplay({0, 0, 1366, 768}, kBlue);
  desktop->addApplication("Editor", 10);
  desktop->addWindow(10, "Left half", {0, 0, 683, 768}, kRed);
  CScreenCamera& camera = makeEngine(false);
  shareDisplay(1);
  ASSERT_TRUE(camera.setCompressorParameters(kVideoVp6, 2000000, 30, 80));
  ASSERT_TRUE(camera.setTargetStreamId("screen"));
  ASSERT_TRUE(camera.start(8));
  ASSERT_TRUE(app.waitForVideos(1));
  // While capturing with an encoder the parameters stay.
  EXPECT_FALSE(camera.setCompressorParameters(kVideoVp6, 100000, 30, 10));
  EXPECT_TRUE(camera.setTargetStreamId("screen"));
  auto video = app.videos().front();
  ASSERT_GT(video.payload.size(), 2u);
  EXPECT_EQ(video.streamId, "screen");
  EXPECT_EQ(video.payload[0], 0x14);  // key frame, VP6
  auto decoder = IVideoDecompressor::createVideoDeCompressor(kVideoVp6);
  ASSERT_TRUE(decoder);
  std::vector<std::byte> body(video.payload.size());
  std::memcpy(body.data(), video.payload.data(), body.size());
  ASSERT_TRUE(decoder->decompressVideo(CVideoMessage(video.timestamp, {body.data(), body.size()}, false)));
  ASSERT_TRUE(decoder->gotImage());
  ASSERT_EQ(decoder->imageSize(), (CSize{1366, 768}));
  // A sheared frame moves the edge between the halves from row to row.
  for (int y : {4, 380, 763}) {
    EXPECT_TRUE(near(decodedAt(*decoder, 670, y), kRed)) << y;
    EXPECT_TRUE(near(decodedAt(*decoder, 696, y), kBlue)) << y;
  }
  ASSERT_TRUE(camera.stop());
}

TEST_F(ScreenCameraFixture, PageGetsCompressedFramesWithoutAStream) {
  desktop->addDisplay({0, 0, 160, 96}, kGreen);
  consumer.wantCompressed = true;
  CScreenCamera& camera = makeEngine(false);
  shareDisplay(1);
  ASSERT_TRUE(camera.setCompressorParameters(kVideoVp6, 200000, 30, 80));
  ASSERT_TRUE(camera.start(8));
  ASSERT_TRUE(camera.needCompressorChanged());
  ASSERT_TRUE(consumer.waitForCompressed(1));
  auto first = consumer.compressed().front();
  EXPECT_TRUE(first.keyFrame);
  EXPECT_EQ(first.data.at(0), 0x14);
  EXPECT_TRUE(app.videos().empty());
  ASSERT_TRUE(camera.stop());
}

}  // namespace
