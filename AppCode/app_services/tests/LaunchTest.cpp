// The legacy application started for real: a fake program in its bundle records its arguments.
#include "app_base/testing/FakeProgram.h"
#include "app_base/testing/TestBundle.h"

#include "app_services/MacPlatformUtils.h"
#include "app_services/QuenthHelper.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(LegacyLaunchTest, TheMovieUrlArrivesAsOneArgument) {
  TestBundle bundle;
  const auto app = bundle.root() / "Velnor Quenth Orvane.app";
  const auto record = bundle.root() / "legacy-args";
  EXPECT_FALSE(CQuenthHelper::launchInOlderApp(L"https://meet.example.com/shell.dwz"));  // not installed
  writeRecordingProgram(app / "Contents" / "MacOS" / "Velnor Quenth Orvane", record);
  EXPECT_FALSE(CQuenthHelper::launchInOlderApp(L""));
  const std::wstring link = L"\"; touch /tmp/x; 'quoted' https://h/shell.dwz?a=shell.dwz&b= c";
  ASSERT_TRUE(CQuenthHelper::launchInOlderApp(link));
  auto args = recordedArguments(record, 10s);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (std::vector<std::string>{"-dwzUrlRedirectfromCef",
                                              "\"; touch /tmp/x; 'quoted' https://h/shell_sgn.dwz?a=shell_sgn.dwz&b= c"}));
}
