// Bundle resources, user defaults, the launch link, small process-wide values and the start of
// the legacy application.
#include "app_base/testing/TestBundle.h"

#include "app_base/StringUtils.h"
#include "app_services/MacPlatformUtils.h"
#include "mac/NSUserDefaults.h"
#include "mac/NSWorkspace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

class PlatformUtilsTest : public ::testing::Test {
 protected:
  TestBundle bundle;
};

TEST_F(PlatformUtilsTest, BaseUrlIsSchemeAndHost) {
  EXPECT_EQ(CPlatformUtils::GetBaseUrl(L"https://meet.example.com:8443/room/a?x=1"), L"https://meet.example.com");
  EXPECT_EQ(CPlatformUtils::GetBaseUrl(L"not a url"), L"");
  EXPECT_EQ(CPlatformUtils::GetBaseUrl(L"mailto:a@b"), L"");
}

TEST_F(PlatformUtilsTest, ResourcesAreLookedUpInsideTheBundleOnly) {
  bundle.writeResource("Window.js", "native function x();");
  EXPECT_EQ(CPlatformUtils::getResourceAsString("Window.js"), "native function x();");
  EXPECT_EQ(CPlatformUtils::getResourceAsString("Missing.js"), "");
  TestBundle::writeFile(bundle.bundle() / "Contents" / "secret.js", "no");
  EXPECT_EQ(CPlatformUtils::getResourceAsString("../secret.js"), "");
}

TEST_F(PlatformUtilsTest, UserDefaultsPersistPrivatelyAndEncodeHistory) {
  EXPECT_EQ(CPlatformUtils::getEncodedHistoryData(true), L"");
  EXPECT_TRUE(CPlatformUtils::saveMeetingData(L"abc"));
  EXPECT_EQ(CPlatformUtils::getEncodedHistoryData(false), L"abc");
  EXPECT_EQ(CPlatformUtils::getEncodedHistoryData(true), L"//5hAGIAYwA=");  // FF FE 61 00 62 00 63 00
  struct stat st {};
  ASSERT_EQ(stat(NSUserDefaults::storagePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  NSUserDefaults::standardUserDefaults().resetForTesting();  // read back from the file
  EXPECT_EQ(CPlatformUtils::getEncodedHistoryData(false), L"abc");
}

TEST_F(PlatformUtilsTest, LaunchLinkComesFromTheArguments) {
  EXPECT_EQ(CPlatformUtils::getOverriddenStartupUrl(), L"");
  const char* argv[] = {"cefquenth", "--type=renderer", "-quenthprotolink", "https://m.example/m?session=1234567890", "-x"};
  NSUserDefaults::standardUserDefaults().registerArgumentDomain(5, argv);
  EXPECT_EQ(CPlatformUtils::getOverriddenStartupUrl(), L"https://m.example/m?session=1234567890");
}

TEST_F(PlatformUtilsTest, SmallValues) {
  EXPECT_EQ(CPlatformUtils::getSavedMicVolume(), 75);
  CPlatformUtils::saveMicVolume(30);
  EXPECT_EQ(CPlatformUtils::getSavedMicVolume(), 30);
  CPlatformUtils::saveMicVolume(75);
  EXPECT_FALSE(CPlatformUtils::saveProperty(L"a", L"b"));
  EXPECT_EQ(CPlatformUtils::loadProperty(L"a"), L"");
}

namespace {
class RecordingWorkspace : public NSWorkspace {
 public:
  bool openURL(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::optional<pid_t> launchApplicationAtPath(const std::string& path, const std::vector<std::string>& args) override {
    launchedPath = path;
    launchedArgs = args;
    return 4242;
  }
  std::vector<std::string> opened;
  std::string launchedPath;
  std::vector<std::string> launchedArgs;
};
}  // namespace

TEST_F(PlatformUtilsTest, LegacyLaunchPassesTheUrlAsOneArgument) {
  RecordingWorkspace workspace;
  NSWorkspace::setSharedWorkspaceForTesting(&workspace);
  EXPECT_FALSE(CPlatformUtils::launchOldApplication({L"https://h/shell.dwz"}));  // not installed
  EXPECT_TRUE(workspace.launchedPath.empty());
  fs::create_directories(bundle.root() / "Velnor Quenth Orvane.app");
  EXPECT_FALSE(CPlatformUtils::launchOldApplication({}));
  EXPECT_TRUE(CPlatformUtils::launchOldApplication({L"\"; rm -rf / https://h/shell.dwz?a=shell.dwz"}));
  EXPECT_EQ(workspace.launchedPath, (bundle.root() / "Velnor Quenth Orvane.app").string());
  EXPECT_EQ(workspace.launchedArgs,
            (std::vector<std::string>{"-dwzUrlRedirectfromCef", "\"; rm -rf / https://h/shell_sgn.dwz?a=shell_sgn.dwz"}));
  NSWorkspace::setSharedWorkspaceForTesting(nullptr);
}

// The legacy application, or what it hands the address to, may decode it as often as it likes:
// no decoding at any depth gives a control character or a line separator, whoever asks.
TEST_F(PlatformUtilsTest, LegacyLaunchRefusesLineBreaksAtAnyDepthOfEscapes) {
  RecordingWorkspace workspace;
  NSWorkspace::setSharedWorkspaceForTesting(&workspace);
  fs::create_directories(bundle.root() / "Velnor Quenth Orvane.app");
  const std::pair<std::wstring, bool> urls[] = {
      {L"https://h/shell.dwz?room=1%00", false},         {L"https://h/shell.dwz?room=1%2500", false},
      {L"https://h/shell.dwz?room=1%25250A", false},     {L"https://h/shell.dwz?room=%7F", false},
      {L"https://h/shell.dwz?room=a\u2028b", false},     {L"https://h/shell.dwz?room=a\u0085b", false},
      {L"https://h/shell.dwz?room=a%E2%80%A9b", false},  {L"https://h/shell.dwz?room=a%25C2%2585b", false},
      {L"https://h/shell.dwz?room=a%2585b", false},      {L"https://h/shell.dwz?room=a\nb", false},
      {L"https://h/shell.dwz?room=a%2520b", true},       {L"https://h/shell.dwz?room=caf\u00e9%zz", true},
  };
  for (const auto& [url, launched] : urls) {
    workspace.launchedArgs.clear();
    EXPECT_EQ(CPlatformUtils::launchOldApplication({url}), launched) << CStringUtils::StringFromWide(url);
    EXPECT_EQ(workspace.launchedArgs.empty(), !launched) << CStringUtils::StringFromWide(url);
  }
  NSWorkspace::setSharedWorkspaceForTesting(nullptr);
}
