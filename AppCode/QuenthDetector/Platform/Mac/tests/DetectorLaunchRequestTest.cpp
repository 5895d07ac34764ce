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

// A page may hand the detector any text as the address to open; only web addresses are passed
// on, whatever the case of their scheme.
TEST_F(LaunchRequestTest, OnlyWebAddressesAreLaunched) {
  const std::pair<const char*, bool> logins[] = {
      {"https://h/login", true},          {"HTTP://h/login?addinLogin=false", true}, {"hTTpS://h", true},
      {"file:///tmp/x.html", false},      {"FILE:///tmp/x.html", false},             {"File://localhost/x.html", false},
      {"file:/tmp/x.html", false},        {"fi\tle:///tmp/x.html", false},          {" file:///tmp/x.html", false},
      {"javascript:alert(1)", false},     {"data:text/html,x", false},               {"https:/h/login", false},
      {"https:///tmp/x.html", false},     {"https:\\\\h/login", false},          {"about:blank", false},
      {"quenthpro:file:///x.html", false}, {"", false},
  };
  for (const auto& [query, launched] : logins) {
    workspace_.launches.clear();
    const auto link = detector::buildLoginLink(query);
    EXPECT_EQ(link.has_value(), launched) << query;
    if (link) EXPECT_TRUE(CDetectorPlatformUtils::launchApp(*link)) << query;
    EXPECT_EQ(workspace_.launches.size(), launched ? 1u : 0u) << query;
  }
  for (const char* meeting : {"FILE:///tmp/x.html", "file:/tmp/x.html", "File:///tmp/meeting.dwz", "ftp://h/room"}) {
    EXPECT_FALSE(detector::handleAppLaunch(query(meeting, "dwzUrl=https://h/shell.dwz?room=1"))) << meeting;
  }
  workspace_.launches.clear();
  bundle_.AddLegacy();
  ASSERT_TRUE(detector::handleAppLaunch(query("HTTPS://h/meeting.dwz", "dwzUrl=https://h/shell.dwz?room=1")));
  ASSERT_EQ(workspace_.launches.size(), 1u);
  EXPECT_EQ(workspace_.launches[0].path, bundle_.LegacyBundle().string());
}

// Escapes are decoded once; what would still decode to a control character, or is one, never
// reaches a started program, where a zero byte would cut the argument before the signed shell.
TEST_F(LaunchRequestTest, ControlCharactersNeverReachAnArgument) {
  bundle_.AddLegacy();
  const std::string attacks[] = {
      // The movie address ends at the zero byte, so the shell rewrite would fall after the cut.
      query("https://h/meeting.dwz", "dwzUrl=https://evil/movie.dwz%00https://h/shell.dwz?room=1"),
      query("https://h/meeting.dwz", "dwzUrl=https://h/shell.dwz?room=1%0Aticket=x"),
      query("https://h/meeting.dwz", "dwzUrl=https://h/shell.dwz?room=%1f"),
      // An escape put together by the launcher's removals.
      query("https://h/meeting.dwz", "dwzUrl=https://h/shell.dwz?room=%0dwzUrl=0"),
      query("https://h/meeting.dwz", "dwzUrl=https://h/shell.dwz?room=%0quenthpro:0"),
      // Control characters that arrived raw, or as the one escape that is decoded.
      query("https://h/room", "dwzUrl=https://h/shell.dwz?room=1\x01"),
      "https://h/room?dwzUrl%3Ds%2Fshell.dwz%3Froom%3D1%09x",
  };
  for (const auto& q : attacks) EXPECT_FALSE(detector::handleAppLaunch(q)) << q;
  EXPECT_FALSE(detector::buildLoginLink("https://h/dwzUrl=%00x/a.dwz"));
  EXPECT_TRUE(workspace_.launches.empty());
  // The browser-shell application reads its link as an address, where an escape stays one.
  ASSERT_TRUE(detector::handleAppLaunch(query("https://h/room", "dwzUrl=https://h/shell.dwz?meetingName=a%00b")));
  ASSERT_TRUE(detector::handleAppLaunch(query("https://h/meeting.dwz", "dwzUrl=https://h/shell.dwz?room=a%20b")));
  ASSERT_EQ(workspace_.launches.size(), 2u);
  EXPECT_EQ(workspace_.launches[0].arguments[1], "https://h/room?dwzUrl=https://h/shell.dwz?meetingName=a%00b&");
  EXPECT_EQ(workspace_.launches[1].arguments[1], "https://h/shell_sgn.dwz?room=a b&");
}

// The legacy application, or what it hands the address to, may decode the argument again and
// again: no decoding at any depth gives a control character or a line separator, and those
// that arrive raw stop any link.
TEST_F(LaunchRequestTest, NoDepthOfEscapesGivesALineBreakInAnArgument) {
  bundle_.AddLegacy();
  const std::pair<std::string, bool> movies[] = {
      // In the page's query, "%252500" and "%25250A": "%00" and "%0A" in the argument.
      {"room=1%2500", false},
      {"room=1%250Aticket=x", false},
      {"room=1%25250A", false},
      {"room=%252525251F", false},
      {"room=%257F", false},
      // C1 controls and separators, raw, escaped once or deeper, as UTF-8 or a lone byte.
      {"room=a\xE2\x80\xA8" "b", false},
      {"room=a\xC2\x85" "b", false},
      {"room=a%E2%80%A9b", false},
      {"room=a%25E2%2580%25A8b", false},
      {"room=a%C2%85b", false},
      {"room=a%2585b", false},
      // Deep escapes of anything else, and other characters, pass as they are.
      {"room=a%2520b", true},
      {"room=caf\xC3\xA9%2541", true},
      {"room=%25zz%252", true},
  };
  for (const auto& [parameters, launched] : movies) {
    workspace_.launches.clear();
    EXPECT_EQ(detector::handleAppLaunch(query("https://h/meeting.dwz", "dwzUrl=https://h/shell.dwz?" + parameters)),
              launched)
        << parameters;
    EXPECT_EQ(workspace_.launches.size(), launched ? 1u : 0u) << parameters;
  }
  EXPECT_EQ(workspace_.launches.at(0).arguments.at(1), "https://h/shell_sgn.dwz?room=%zz%2&");
  // The launcher checks what it starts, whatever link it is given.
  workspace_.launches.clear();
  EXPECT_FALSE(CDetectorPlatformUtils::launchApp("quenthpro:https://h/m.dwz?dwzUrl=s/shell.dwz?room=%25250A"));
  EXPECT_FALSE(CDetectorPlatformUtils::launchApp("quenthpro:https://h/m.dwz?dwzUrl=s/shell.dwz?room=%E2%80%A8"));
  EXPECT_TRUE(workspace_.launches.empty());
  // A raw separator stops a link to the browser-shell application too; its escapes stay escapes.
  EXPECT_FALSE(detector::handleAppLaunch(query("https://h/room", "dwzUrl=https://h/shell.dwz?room=a\xE2\x80\xA8" "b")));
  EXPECT_FALSE(detector::buildLoginLink("https://h/login\xC2\x85"));
  EXPECT_TRUE(detector::handleAppLaunch(query("https://h/room", "dwzUrl=https://h/shell.dwz?meetingName=a%2500b")));
  ASSERT_EQ(workspace_.launches.size(), 1u);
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
