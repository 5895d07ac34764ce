#include "launchservices/LaunchServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fakeprograms/fakebundle.h"
#include "fakeprograms/sleepingprocess.h"
#include "testpeers/tempdirectory.h"

namespace {

using launchservices::LaunchServices;
namespace fake = quenth::fakeprograms;

// A private home with its own Applications folder, and a PATH of the test's choosing.
class LaunchServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("HOME", dir_.Path().c_str(), 1);
    ::setenv("PATH", (dir_.Path() / "bin").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", saved_home_.c_str(), 1);
    ::setenv("PATH", saved_path_.c_str(), 1);
  }

  quenth::testpeers::TempDirectory dir_{"launchservices"};
  LaunchServices& services_ = LaunchServices::shared();
  std::string saved_home_, saved_path_;
};

TEST_F(LaunchServicesTest, FindsBundlesInTheApplicationsFoldersAndTheirSubfolders) {
  const auto nested = dir_.Path() / "Applications" / "Velnor Quenth" / "Velnor Quenth.app";
  fake::WriteFakeBundle(nested, "com.velnor.test.nested");
  EXPECT_EQ(services_.fullPathForApplication("Velnor Quenth.app"), nested.string());
  EXPECT_EQ(services_.bundleIdentifier(nested.string()), "com.velnor.test.nested");
  EXPECT_EQ(services_.fullPathForApplication("Velnor Quenth Orvane.app"), std::nullopt);
  EXPECT_EQ(services_.fullPathForApplication("../Velnor Quenth/Velnor Quenth.app"), std::nullopt);
  const auto info = services_.itemInfo(nested.string());
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->isApplication && info->isPackage && !info->isPlainFile);
}

TEST_F(LaunchServicesTest, ProcessRunningFromABundleIsARunningApplication) {
  const auto bundle = dir_.Path() / "elsewhere" / "Velnor Quenth.app";
  fake::WriteFakeBundle(bundle, "com.velnor.test.running");
  fake::SleepingProcess client(bundle / "Contents" / "MacOS" / "helper");
  const auto running = services_.runningApplications();
  auto it = std::find_if(running.begin(), running.end(), [&](const auto& app) { return app.pid == client.Pid(); });
  ASSERT_NE(it, running.end());
  EXPECT_EQ(it->bundlePath, bundle.string());
  EXPECT_EQ(it->bundleIdentifier, "com.velnor.test.running");
  EXPECT_EQ(it->localizedName, "Velnor Quenth");
}

TEST_F(LaunchServicesTest, InstalledLibreOfficeIsThePresentationApplication) {
  EXPECT_EQ(services_.defaultApplicationForDocument("/x/ding.ppt"), std::nullopt);
  const auto office = dir_.Path() / "lo";
  fake::FakeProgram soffice(office / "program" / "soffice");
  std::filesystem::create_directories(dir_.Path() / "bin");
  std::filesystem::create_symlink(office / "program" / "soffice", dir_.Path() / "bin" / "soffice");
  EXPECT_EQ(services_.defaultApplicationForDocument("/x/ding.ppt"), office.string());
  EXPECT_EQ(services_.applicationsForDocument("/x/ding.pptx"), std::vector<std::string>{office.string()});
  EXPECT_EQ(services_.defaultApplicationForDocument("/x/ding.doc"), std::nullopt);
  EXPECT_EQ(services_.bundleIdentifier(office.string()), LaunchServices::kPresentationIdentifier);
  EXPECT_EQ(services_.infoValue(office.string(), "CFBundleVersion"), LaunchServices::kPresentationVersion);
  EXPECT_TRUE(services_.itemInfo(office.string())->isPackage);
  const auto running = services_.runningApplications();
  EXPECT_TRUE(std::any_of(running.begin(), running.end(), [&](const auto& a) { return a.bundlePath == office; }));
}

}  // namespace
