// The detector as the build lays it out: inside the built client's bundle, as in an installation.
#include <gtest/gtest.h>

#include <filesystem>

#include "QuenthDetector/CDetectorPlatformUtils.h"
#include "RecordingWorkspace.h"
#include "mac/NSBundle.h"

namespace {

namespace fs = std::filesystem;
using detector::CDetectorPlatformUtils;

TEST(DetectorBuildTreeTest, TheBuiltDetectorLaunchesTheBuiltClient) {
  NSBundle::overrideExecutablePathForTesting(DETECTOR_EXECUTABLE);
  // <bundle>/Contents/MacOS/cefquenth
  const fs::path client = fs::path(CLIENT_EXECUTABLE).parent_path().parent_path().parent_path();
  EXPECT_EQ(fs::path(CDetectorPlatformUtils::applicationBundlePath()), client);
  detector::testing::RecordingWorkspace workspace;
  EXPECT_TRUE(CDetectorPlatformUtils::launchApp("quenthpro:https://h/login"));
  ASSERT_EQ(workspace.launches.size(), 1u);
  EXPECT_EQ(workspace.launches[0].path, client.string());
  NSBundle::overrideExecutablePathForTesting("");
  // The bundle's one program, once built, is the client.
  if (fs::exists(CLIENT_EXECUTABLE)) {
    EXPECT_EQ(NSWorkspace::executableOfBundle(client.string()), std::string(CLIENT_EXECUTABLE));
  }
}

}  // namespace
