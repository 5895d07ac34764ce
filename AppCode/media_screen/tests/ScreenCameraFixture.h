// The engine on the scripted desktop, with a recording consumer and application.
#pragma once

#include "media_screen/MacScreenCamera.h"
#include "media_screen/testing/RecordingScreenConsumer.h"

#include "desktop/testing/ScriptedDesktop.h"

#include <gtest/gtest.h>

#include <memory>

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
  // One frame of a running capture, taken after everything set up so far.
  CRecordingScreenConsumer::TFrame nextFrame() {
    const size_t seen = consumer.bitmapCount();
    EXPECT_TRUE(consumer.waitForBitmaps(seen + 2));
    return consumer.lastBitmap();
  }

  std::shared_ptr<CScriptedDesktop> desktop;
  CScreenCameraAppStub app;
  CRecordingScreenConsumer consumer;
  std::unique_ptr<CScreenCamera> engine;
};
