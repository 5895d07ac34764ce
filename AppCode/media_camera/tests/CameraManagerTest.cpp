#include "media_camera/CameraManager.h"

#include "avcapture/testing/ScriptedCaptureDevices.h"

#include <gtest/gtest.h>

namespace {

using avcapture::CScriptedCaptureDevices;
using avcapture::TCaptureDeviceInfo;

class CameraManagerTest : public testing::Test {
 protected:
  void use(std::vector<TCaptureDeviceInfo> list) {
    devices = std::make_shared<CScriptedCaptureDevices>(std::move(list));
    avcapture::ICaptureDevices::setSystemForTests(devices);
  }
  void TearDown() override { avcapture::ICaptureDevices::setSystemForTests(nullptr); }
  std::shared_ptr<CScriptedCaptureDevices> devices;
};

TEST_F(CameraManagerTest, ListsTheScreenCameraAndTheUsableDevices) {
  use({{"a", "Front \xC3\xA9"}, {"b", "Suspended", true, true}, {"c", "Not video", false, false}, {"d", "Back"}});
  CCameraManager manager;
  EXPECT_TRUE(manager.hasScreenCamera());
  EXPECT_EQ(manager.cameraCount(false), 0u);
  EXPECT_EQ(manager.cameraCount(true), 1u);
  EXPECT_EQ(manager.cameraNames(true), std::vector<std::wstring>{L"ScreenCamera"});
  EXPECT_TRUE(manager.refreshCameras());
  EXPECT_EQ(manager.cameraNames(true), (std::vector<std::wstring>{L"ScreenCamera", L"Front \u00e9", L"Back"}));
  EXPECT_EQ(manager.cameraNames(false), (std::vector<std::wstring>{L"Front \u00e9", L"Back"}));
  EXPECT_EQ(manager.cameraCount(true), 3u);
  use({});
  EXPECT_FALSE(manager.refreshCameras());
  EXPECT_EQ(manager.cameraCount(false), 0u);
}

TEST_F(CameraManagerTest, GetCameraMatchesWholeNamesOfUsableDevices) {
  use({{"first", "Cam"}, {"second", "Cam"}, {"s", "Asleep", true, true}});
  CCameraManager manager;
  for (const wchar_t* name : {L"ScreenCamera", L"cam", L"Ca", L"Asleep", L""}) {
    EXPECT_FALSE(manager.getCamera(1, name, nullptr, false)) << name;
  }
  auto camera = manager.getCamera(3, L"Cam", nullptr, false);
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->name(), L"Cam");
  camera->initialize(CSize(64, 48), 15);
  EXPECT_TRUE(camera->start());
  EXPECT_EQ(devices->lastOpenedId(), "first");
  camera->stop();
}

TEST_F(CameraManagerTest, OneManagerPerProcess) {
  EXPECT_EQ(ICameraManager::cameraManager(), ICameraManager::cameraManager());
}

}  // namespace
