// The engine on the scripted desktop, with a recording consumer and application.
#pragma once

#include "media_screen/MacScreenCamera.h"
#include "media_screen/MacScreenCameraManager.h"
#include "media_screen/testing/RecordingScreenConsumer.h"

#include "desktop/testing/ScriptedDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using desktop::testing::CScriptedDesktop;
using desktop::testing::Rgba;

inline std::vector<uint8_t> colour(const Rgba& c) { return {c[0], c[1], c[2], c[3]}; }

constexpr Rgba kWallpaper{10, 20, 30, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kYellow{255, 255, 0, 255};
const std::vector<uint8_t> kSlate{64, 84, 102, 255};
const std::vector<uint8_t> kHatchWhite{255, 255, 255, 255};
const std::vector<uint8_t> kHatchBlue{0, 0, 255, 255};

// The frame after the next: one taken after everything set up so far.
inline CRecordingScreenConsumer::TFrame nextFrame(CRecordingScreenConsumer& consumer) {
  const size_t seen = consumer.bitmapCount();
  EXPECT_TRUE(consumer.waitForBitmaps(seen + 2));
  return consumer.lastBitmap();
}

// A bitmap-only engine for the manager, the lists refreshed, the entries of those names chosen
// (the first display for a Screen share) and the capture started.
inline void chooseAndStart(MacScreenCameraManager& manager, IScreenCameraApp& app, IScreenCameraConsumer& consumer,
                           NsQuenth::CaptureType type, const std::vector<std::string>& names) {
  manager.camera = std::make_unique<CScreenCamera>(&app, true, false);
  manager.camera->setConsumer(&consumer);
  manager.RefreshWindowAndAppLists();
  long displays = 0;
  ASSERT_TRUE(manager.GetTopmostWindowList(&displays));
  std::vector<int> windows(manager.windowList.size()), apps(manager.applicationList.size());
  auto chosen = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  windows[0] = type == NsQuenth::kScreen;
  for (size_t i = 0; i < windows.size(); ++i) {
    if (type == NsQuenth::kWindows && chosen(manager.windowList[i].name)) windows[i] = 1;
  }
  for (size_t i = 0; i < apps.size(); ++i) apps[i] = type == NsQuenth::kApplications && chosen(manager.applicationList[i].name);
  ASSERT_TRUE(manager.SetScreenShareSource(type, windows, apps, 0, false));
  ASSERT_TRUE(manager.camera->start(8));
}

class ScreenCameraFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = std::make_shared<CScriptedDesktop>();
    desktop::IDesktop::setSystemForTests(desktop);
  }
  void TearDown() override {
    engine.reset();
    desktop::IDesktop::setSystemForTests(nullptr);
  }
  CScreenCamera& makeEngine(bool bitmapOnly, bool gateway = false) {
    engine = std::make_unique<CScreenCamera>(&app, bitmapOnly, gateway);
    engine->setConsumer(&consumer);
    return *engine;
  }
  void shareDisplay(desktop::DisplayId id, const std::string& name = "Full Screen") {
    DesktopWindowInfo display;
    display.isDisplay = true;
    display.displayId = id;
    display.name = name;
    engine->SetScreenShareSource(&display);
    engine->setCaptureType(NsQuenth::kScreen);
  }
  CRecordingScreenConsumer::TFrame nextFrame() { return ::nextFrame(consumer); }

  std::shared_ptr<CScriptedDesktop> desktop;
  CScreenCameraAppStub app;
  CRecordingScreenConsumer consumer;
  std::unique_ptr<CScreenCamera> engine;
};
