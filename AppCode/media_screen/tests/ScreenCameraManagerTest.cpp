// The shareable lists: applications and windows filtered by the page's allow and deny lists,
// the display entries, the share description file.
#include "ScreenCameraFixture.h"

#include "media_screen/MacScreenCameraManager.h"

#include "testpeers/tempdirectory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class ScreenCameraManagerTest : public ScreenCameraFixture {
 protected:
  void SetUp() override {
    ScreenCameraFixture::SetUp();
    desktop->addDisplay({0, 0, 640, 480}, kWallpaper);
    for (const auto& [name, pid] : std::vector<std::pair<std::string, int>>{{"Safari", 1}, {"Mail", 2}, {"", 3}, {"Ünïcode", 4}}) {
      desktop->addApplication(name, pid);
      desktop->addWindow(pid, name + " window", {10, 10, 100, 100}, kRed);
    }
  }
  void TearDown() override {
    manager.camera.reset();
    ScreenCameraFixture::TearDown();
  }
  std::vector<std::string> applications() {
    manager.RefreshWindowAndAppLists();
    std::vector<std::string> names;
    for (const auto& app : manager.applicationList) names.push_back(app.name);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> windows() {
    std::vector<std::string> names;
    for (const auto& w : manager.windowList) names.push_back(w.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  MacScreenCameraManager manager;
};

TEST_F(ScreenCameraManagerTest, AllowAndDenyListsFilterByNameInAnyCase) {
  EXPECT_EQ(applications(), (std::vector<std::string>{"", "Mail", "Safari", "Ünïcode"}));
  manager.SetApplicationWhitelist({L"safari"});
  EXPECT_EQ(applications(), (std::vector<std::string>{"Safari"}));
  EXPECT_EQ(windows(), (std::vector<std::string>{"Safari window"}));
  manager.ClearApplicationWhitelist();
  manager.SetApplicationBlacklist({L"MAIL", L"üNÏCODE"});
  EXPECT_EQ(applications(), (std::vector<std::string>{"", "Safari"}));
}

TEST_F(ScreenCameraManagerTest, AnUnconvertibleNameDoesNotEndTheDenyList) {
  // A lone surrogate cannot be text; the names after it must still be denied.
  manager.SetApplicationBlacklist({std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x", L"Mail", L"Safari"});
  ASSERT_EQ(manager.denyList.size(), 3u);
  EXPECT_EQ(manager.denyList[0], "\xEF\xBF\xBDx");
  EXPECT_EQ(applications(), (std::vector<std::string>{"", "Ünïcode"}));
  manager.SetApplicationBlacklist({L"Ünïcode"});
  EXPECT_EQ(manager.denyList[0], "Ünïcode");
  manager.SetApplicationBlacklist({});
  EXPECT_TRUE(manager.denyList.empty());
}

TEST_F(ScreenCameraManagerTest, WindowTitlesDecideWhatIsOffered) {
  desktop->addApplication("Writer", 5);
  desktop->addWindow(5, "Microsoft Word", {0, 0, 10, 10}, kBlue);
  desktop->addWindow(5, "Microsoft Word - notes", {0, 0, 10, 10}, kBlue);
  desktop->addWindow(5, "A", {0, 0, 10, 10}, kBlue);
  desktop->addWindow(5, "", {0, 0, 10, 10}, kBlue);
  manager.SetApplicationWhitelist({L"Writer"});
  EXPECT_EQ(applications(), (std::vector<std::string>{"Writer"}));
  EXPECT_EQ(windows(), (std::vector<std::string>{"Microsoft Word - notes", "Writer"}));
}

TEST_F(ScreenCameraManagerTest, DisplaysComeFirstWithTheirNames) {
  manager.RefreshWindowAndAppLists();
  const size_t windowCount = manager.windowList.size();
  long count = 0;
  ASSERT_TRUE(manager.GetTopmostWindowList(&count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(manager.windowList.front().name, "Full Screen");
  EXPECT_EQ(manager.windowList.size(), windowCount + 1);

  desktop->addDisplay({640, 0, 800, 600}, kBlue);
  desktop->addDisplay({1440, 0, 800, 600}, kBlue);
  MacScreenCameraManager three;
  ASSERT_TRUE(three.GetTopmostWindowList(&count));
  EXPECT_EQ(count, 3);
  ASSERT_EQ(three.windowList.size(), 3u);
  EXPECT_EQ(three.windowList[0].name, "Main Display");
  EXPECT_EQ(three.windowList[1].name, "Display#2");
  EXPECT_EQ(three.windowList[2].name, "Display#3");
  EXPECT_EQ(three.windowList[2].displayId, 3u);

  desktop->removeDisplays();
  MacScreenCameraManager none;
  count = 0;
  EXPECT_EQ(none.GetTopmostWindowList(&count), nullptr);
  EXPECT_EQ(count, 1);
}

TEST_F(ScreenCameraManagerTest, NoAccessibilityListsNothingButDisplays) {
  desktop->setAccessibility(false);
  EXPECT_TRUE(applications().empty());
  EXPECT_TRUE(manager.windowList.empty());
  long count = 0;
  EXPECT_TRUE(manager.GetTopmostWindowList(&count));
  EXPECT_EQ(manager.windowList.size(), 1u);
}

TEST_F(ScreenCameraManagerTest, ShareDescriptionIsPrivateAndGoesWithTheShare) {
  quenth::testpeers::TempDirectory home("vqss-home");
  setenv("HOME", home.Path().c_str(), 1);
  manager.camera = std::make_unique<CScreenCamera>(&app, true, false);
  manager.camera->setConsumer(&consumer);
  manager.SetApplicationBlacklist({L"Velnor Quenth", L"Mail"});
  manager.SetApplicationWhitelist({L"Safari"});
  manager.RefreshWindowAndAppLists();
  long displays = 0;
  manager.GetTopmostWindowList(&displays);
  std::vector<int> windows(manager.windowList.size()), apps(manager.applicationList.size());
  windows[0] = 1;
  ASSERT_TRUE(manager.SetScreenShareSource(NsQuenth::kScreen, windows, apps, 0, true));
  const auto file = home.Path() / "vqss.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  Json::Value json;
  std::ifstream in(file);
  in >> json;
  EXPECT_EQ(json["type"].asInt(), 0);
  EXPECT_EQ(json["display"].asUInt(), 1u);
  ASSERT_EQ(json["restrictedApps"].size(), 1u);
  EXPECT_EQ(json["restrictedApps"][0].asString(), "Mail");
  EXPECT_EQ(json["allowedApps"][0].asString(), "Safari");
  EXPECT_TRUE(json["apps"].empty());
  EXPECT_FALSE(json["singleWindow"].asBool());

  ASSERT_TRUE(manager.camera->start(8));
  ASSERT_TRUE(consumer.waitForBitmaps(1));
  ASSERT_TRUE(manager.camera->stop());
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ScreenCameraManagerTest, DialogResultPicksTheSourceAndKeepsTheFullScreenChoice) {
  MacScreenCameraManager empty;
  EXPECT_FALSE(empty.SetScreenShareSource(NsQuenth::kScreen, {}, {}, 0, false));
  desktop->addDisplay({640, 0, 800, 600}, kBlue);
  manager.camera = std::make_unique<CScreenCamera>(&app, true, false);
  manager.RefreshWindowAndAppLists();
  long displays = 0;
  manager.GetTopmostWindowList(&displays);
  std::vector<int> windows(manager.windowList.size()), apps(manager.applicationList.size());
  apps[0] = 1;
  manager.ScreenDialogResult(1, NsQuenth::kApplications, apps, windows, true, 1);
  EXPECT_TRUE(manager.fullScreen);
  EXPECT_EQ(manager.camera->captureType(), NsQuenth::kApplications);
  EXPECT_EQ(manager.camera->shareSourceDisplay(), 2u);
  EXPECT_EQ(manager.camera->desiredApplications().size(), 1u);
  EXPECT_EQ(manager.camera->GetSharedMonitor(), 2);
}

}  // namespace
