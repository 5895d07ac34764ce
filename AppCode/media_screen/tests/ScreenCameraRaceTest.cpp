// The caller's thread changes the encoder, the target stream, the palette and the pause state
// while the capture thread encodes and blanks: ThreadSanitizer watches every access.
#include "ScreenCameraFixture.h"

#include <atomic>

namespace {

class CountingRemoteControl : public IScreenRemoteControl {
 public:
  explicit CountingRemoteControl(std::atomic<int>& events, std::atomic<int>& stops) : events_(events), stops_(stops) {}
  void mouseEvent(double, double, TAction) override { events_.fetch_add(1); }
  void keyEvent(int, TAction) override { events_.fetch_add(1); }
  void stop() override { stops_.fetch_add(1); }

 private:
  std::atomic<int>& events_;
  std::atomic<int>& stops_;
};

TEST_F(ScreenCameraFixture, EncoderAndPaletteChangesRaceTheCaptureSafely) {
  desktop->addDisplay({0, 0, 640, 480}, kWallpaper);
  const auto second = desktop->addDisplay({640, 0, 160, 96}, kGreen);
  desktop->addApplication("Editor", 10);
  const auto moving = desktop->addWindow(10, "Moving", {650, 10, 40, 40}, kRed);
  std::atomic<int> events{0}, stops{0};
  IScreenRemoteControl::setFactory(
      [&](CScreenCamera&) { return std::make_unique<CountingRemoteControl>(events, stops); });
  app.setPaletteRect(SRECT{660, 700, 20, 60});
  CScreenCamera& camera = makeEngine(false);
  shareDisplay(second, "Display#2");
  consumer.wantCompressed = true;
  ASSERT_TRUE(camera.setCompressorParameters(kVideoVp6, 300000, 10, 70));
  ASSERT_TRUE(camera.start(8));
  ASSERT_TRUE(consumer.waitForBitmaps(1));
  for (int round = 0; round < 12; ++round) {
    camera.setTargetStreamId(round % 3 == 0 ? "" : "stream" + std::to_string(round % 2));
    camera.needCompressorChanged();
    camera.setCompressorParameters(kVideoVp6, 200000 + round, 10, 60);
    camera.setCursorMsgProps(round % 2 ? "cursor" : "", std::chrono::milliseconds(round));
    app.visible = round % 2 == 0;
    app.setPaletteRect(SRECT{650 + round, 700, 20, 60});
    desktop->moveWindow(moving, {650 + round, 10, 40, 40});
    camera.setDisplayCursorImageFlag(round % 2 == 1);
    camera.onMouseMove(0.5, 0.5);
    if (round == 6) {
      ASSERT_TRUE(camera.pause(true));
      ASSERT_TRUE(camera.pause(false));
    }
    ASSERT_TRUE(consumer.waitForBitmaps(consumer.bitmapCount() + 1));
  }
  ASSERT_TRUE(camera.stop());
  EXPECT_EQ(events.load(), 12);
  EXPECT_EQ(stops.load(), 1);
  IScreenRemoteControl::setFactory(nullptr);
}

}  // namespace
