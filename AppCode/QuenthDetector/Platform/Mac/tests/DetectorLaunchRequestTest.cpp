#include "QuenthDetector/DetectorLaunchRequest.h"

#include <gtest/gtest.h>

#include "DetectorTestBundle.h"
#include "RecordingWorkspace.h"
#include "QuenthDetector/CDetectorPlatformUtils.h"
#include "launchservices/testing/ScriptedLaunchServices.h"
#include "mac/NSBundle.h"
#include "mac/NSWorkspace.h"

namespace {

using detector::CDetectorPlatformUtils;
using detector::ParameterPair;

using detector::testing::RecordingWorkspace;

class LaunchRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { NSBundle::overrideExecutablePathForTesting(bundle_.DetectorExecutable().string()); }
  void TearDown() override { NSBundle::overrideExecutablePathForTesting(""); }

  // A launchApp query for the meeting with the given (not yet encoded) parameter part.
  static std::string query(const std::string& meeting, const std::string& decodedParameters) {
    std::string encoded;
    for (char c : decodedParameters) {
      if (c == '&' || c == '=' || c == '?' || c == '%' || c == '/' || c == ':') {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        encoded += hex;
      } else {
        encoded += c;
      }
    }
    return meeting + "?" + encoded;
  }

  detector::testing::DetectorTestBundle bundle_;
  RecordingWorkspace workspace_;
  launchservices::ScriptedLaunchServices services_;
};

TEST(UrlDecodeTest, DecodesLikeTheClientsEncodeAndStopsAtZero) {
  const std::pair<const char*, const char*> cases[] = {
      {"a+b", "a b"},   {"%2B", "+"},   {"%41%42", "AB"},   {"x%zzy", "x"},  {"x%00y", "x"},
      {"x%", "x"},      {"%4", "\x04"}, {"%4g!", "\x04!"},  {"", ""},        {"%252F", "%2F"},
      {"%e2%82%ac", "\xe2\x82\xac"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CDetectorPlatformUtils::UrlDecode(in), out) << in;
}

TEST(ParameterTest, PairsAreSplitAndFilteredInOrder) {
  auto pairs = detector::breakParameterStr("room=1&&foo=2&ticket=a=b&Room=3&ticket =4&flag");
  EXPECT_EQ(pairs, (std::vector<ParameterPair>{
                       {"room", "1"}, {"", ""}, {"foo", "2"}, {"ticket", "a=b"}, {"Room", "3"}, {"ticket ", "4"},
                       {"flag", ""}}));
  EXPECT_TRUE(detector::filterParameters(pairs));
  EXPECT_EQ(pairs, (std::vector<ParameterPair>{{"room", "1"}, {"ticket", "a=b"}}));
  auto none = detector::breakParameterStr("foo=1&bar=2&");
  EXPECT_FALSE(detector::filterParameters(none));
  EXPECT_TRUE(none.empty());
}

TEST_F(LaunchRequestTest, MeetingLaunchesTheApplicationWithTheLink) {
  const std::string q = query("https://h/room", "dwzUrl=https://h/shell.dwz?room=1&bogus=2&meetingName=a%26b&ticket=t");
  ASSERT_TRUE(detector::handleAppLaunch(q));
  ASSERT_EQ(workspace_.launches.size(), 1u);
  EXPECT_EQ(workspace_.launches[0].path, bundle_.AppBundle().string());
  EXPECT_EQ(workspace_.launches[0].arguments,
            (std::vector<std::string>{"-quenthprotolink",
                                      "https://h/room?dwzUrl=https://h/shell.dwz?room=1&meetingName=a%2526b&ticket=t&"}));
}

TEST_F(LaunchRequestTest, OfflinePlaybackAddsTheGpuSwitchAndShellMeetingsKeepValues) {
  ASSERT_TRUE(detector::handleAppLaunch(query("https://h/shell.dwz/room", "dwzUrl=s/shell.dwz?pbMode=offline&meetingName=a%26b")));
  ASSERT_TRUE(detector::handleAppLaunch(query("https://h/room", "dwzUrl=s/shell.dwz?pbMode=online")));
  ASSERT_EQ(workspace_.launches.size(), 2u);
  EXPECT_EQ(workspace_.launches[0].arguments,
            (std::vector<std::string>{"-quenthprotolink", "https://h/shell.dwz/room?dwzUrl=s/shell.dwz?pbMode=offline&meetingName=a%26b&",
                                      "--disable-gpu"}));
  EXPECT_EQ(workspace_.launches[1].arguments.size(), 2u);
}

TEST_F(LaunchRequestTest, MalformedQueriesLaunchNothing) {
  const std::string refused[] = {
      "https://h/room",                                          // no "?"
      "?dwzUrl%3Ds%2Fshell.dwz%3Froom%3D1",                      // no meeting part
      "https://h/room?",                                         // no parameters
      query("https://h/room", "dwzUrl=s/shell.dwz?foo=1&bar=2"), // nothing allowed
      query("https://h/room", "dwzUrl=s/shell.dwz?"),            // no parameter text
      query("https://h/room", "dwzUrl=s/movie.dwz?room=1"),      // no shell movie
      query("-h/room", "dwzUrl=s/shell.dwz?room=1"),             // would read as a switch
      query(" -h/room", "dwzUrl=s/shell.dwz?room=1"),
  };
  for (const auto& q : refused) EXPECT_FALSE(detector::handleAppLaunch(q)) << q;
  EXPECT_TRUE(workspace_.launches.empty());
  workspace_.succeed = false;
  EXPECT_FALSE(detector::handleAppLaunch(query("https://h/room", "dwzUrl=s/shell.dwz?room=1")));
}

TEST_F(LaunchRequestTest, MovieMeetingStartsTheLegacyApplicationOnlyWhenPresent) {
  const std::string q = query("https://h/meeting.dwz", "dwzUrl=https://h/shell.dwz?room=1");
  EXPECT_FALSE(detector::handleAppLaunch(q));
  EXPECT_TRUE(workspace_.launches.empty());
  bundle_.AddLegacy();
  ASSERT_TRUE(detector::handleAppLaunch(q));
  ASSERT_TRUE(CDetectorPlatformUtils::launchApp("quenthpro:https://h/m.dwz?dwzUrl=a%zz"));
  ASSERT_TRUE(CDetectorPlatformUtils::launchApp("quenthpro:https://h/m.dwz?x=1"));
  EXPECT_FALSE(CDetectorPlatformUtils::launchApp("quenthpro:https://h/m.dwz?dwzUrl=-x"));
  ASSERT_EQ(workspace_.launches.size(), 3u);
  EXPECT_EQ(workspace_.launches[0].path, bundle_.LegacyBundle().string());
  EXPECT_EQ(workspace_.launches[0].arguments,
            (std::vector<std::string>{"-dwzUrlRedirectfromCef", "https://h/shell_sgn.dwz?room=1&"}));
  // An escape that does not decode leaves only the switch; so does a link without a movie.
  EXPECT_EQ(workspace_.launches[1].arguments, std::vector<std::string>{"-dwzUrlRedirectfromCef"});
  EXPECT_EQ(workspace_.launches[2].arguments, std::vector<std::string>{"-dwzUrlRedirectfromCef"});
}

TEST_F(LaunchRequestTest, NothingLaunchesWithoutTheApplication) {
  EXPECT_TRUE(CDetectorPlatformUtils::isAppInstalled());
  NSBundle::overrideExecutablePathForTesting((bundle_.Root() / "gone/Velnor Quenth.app/Contents/Resources/Daemon/"
                                              "Velnor Quenth Detector.app/Contents/MacOS/Velnor Quenth Detector").string());
  EXPECT_FALSE(CDetectorPlatformUtils::isAppInstalled());
  EXPECT_FALSE(CDetectorPlatformUtils::launchApp("quenthpro:https://h/room?x"));
  EXPECT_TRUE(workspace_.launches.empty());
}

TEST_F(LaunchRequestTest, RunningApplicationIsFoundByIdentifier) {
  services_.applications["Velnor Quenth.app"] = "/apps/Velnor Quenth.app";
  services_.applications["Velnor Quenth Orvane.app"] = "/apps/Velnor Quenth Orvane.app";
  services_.info[{"/apps/Velnor Quenth.app", "CFBundleIdentifier"}] = "com.velnor.cefquenth";
  services_.info[{"/apps/Velnor Quenth Orvane.app", "CFBundleIdentifier"}] = "com.velnor.orvane";
  EXPECT_FALSE(CDetectorPlatformUtils::isAppAlreadyRunning("quenthpro:https://h/room?x"));
  services_.running.push_back({42, "/elsewhere/Velnor Quenth.app", "com.velnor.cefquenth", "Velnor Quenth"});
  EXPECT_TRUE(CDetectorPlatformUtils::isAppAlreadyRunning("quenthpro:https://h/room?x"));
  EXPECT_FALSE(CDetectorPlatformUtils::isAppAlreadyRunning("quenthpro:https://h/m.dwz?x"));
  services_.applications.clear();
  EXPECT_FALSE(CDetectorPlatformUtils::isAppAlreadyRunning("quenthpro:https://h/room?x"));
}

TEST_F(LaunchRequestTest, ResourcesComeFromTheDetectorBundle) {
  auto image = CDetectorPlatformUtils::getResourceDetails("response.png", "");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->substr(1, 3), "PNG");
  EXPECT_FALSE(CDetectorPlatformUtils::getResourceDetails("missing.png", ""));
  EXPECT_FALSE(CDetectorPlatformUtils::getResourceDetails("../Info.plist", ""));
  EXPECT_EQ(detector::getHomeDirectoryForQuenthApp("/A/Contents/Resources/Daemon/Contents/Resources/Daemon"), "/A");
}

}  // namespace
