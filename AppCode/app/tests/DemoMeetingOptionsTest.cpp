// The demo meeting's options and the reports of its pages, as the browser process reads them.
#include "app/DemoMeeting.h"

#include "app_base/testing/TestBundle.h"

#include <gtest/gtest.h>

namespace {
CefRefPtr<CefCommandLine> commandLine(std::vector<std::string> args) {
  args.insert(args.begin(), "cefquenth");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  auto line = CefCommandLine::CreateCommandLine();
  line->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  return line;
}

std::string meetingUrlOf(const std::vector<std::string>& args, std::string* errorOut = nullptr, bool headless = true) {
  std::string error;
  auto demo = CDemoMeeting::fromCommandLine(commandLine(args), headless, error);
  if (errorOut) *errorOut = error;
  return demo ? demo->meetingUrl() : std::string();
}
}  // namespace

TEST(DemoMeetingOptions, TheServerComesFromTheSwitchTheConfigurationOrTheLauncher) {
  TestBundle bundle;
  EXPECT_EQ(meetingUrlOf({"--demo-server=rtmp://127.0.0.1:1935/live"}), "") << "no demo without --demo-meeting";
  EXPECT_EQ(meetingUrlOf({"--demo-meeting", "--demo-server=rtmp://127.0.0.1:1935/live"}), "rtmp://127.0.0.1:1935/live");
  bundle.writeCfg("[Demo]\nMeetingUrl = rtmps://meet.example/app\n");
  EXPECT_EQ(meetingUrlOf({"--demo-meeting", "--demo-server=rtmp://127.0.0.1:1935/live"}), "rtmps://meet.example/app");
  EXPECT_EQ(meetingUrlOf({"--demo-meeting", "--meeting-url=rtmpt://other:80/x", "--demo-server=rtmp://127.0.0.1/live"}),
            "rtmpt://other:80/x");
}

TEST(DemoMeetingOptions, WrongOptionsAreRefusedWithAReason) {
  TestBundle bundle;
  const std::vector<std::vector<std::string>> wrong = {
      {"--demo-meeting"},
      {"--demo-meeting", "--meeting-url=http://127.0.0.1/live"},
      {"--demo-meeting", "--meeting-url=rtmp://h/live x"},
      {"--demo-meeting", "--meeting-url=rtmp://h/live", "--demo-seconds=0"},
      {"--demo-meeting", "--meeting-url=rtmp://h/live", "--demo-seconds=5s"},
      {"--demo-meeting", "--meeting-url=rtmp://h/live", "--demo-seconds=-1"},
      {"--demo-meeting", "--meeting-url=rtmp://h/live", "--demo-seconds=86401"},
  };
  for (const auto& args : wrong) {
    std::string error;
    EXPECT_EQ(meetingUrlOf(args, &error), "") << args.back();
    EXPECT_FALSE(error.empty()) << args.back();
  }
}

TEST(DemoMeetingOptions, PagesCarryTheServerEncodedAndTheirTime) {
  TestBundle bundle;
  std::string error;
  auto headless = CDemoMeeting::fromCommandLine(
      commandLine({"--demo-meeting", "--meeting-url=rtmp://h:1/a?b=c&d", "--demo-seconds=7"}), true, error);
  ASSERT_TRUE(headless) << error;
  EXPECT_EQ(headless->pageUrls(8123),
            (std::vector<std::wstring>{
                L"http://127.0.0.1:8123/demo/meeting.html?role=publisher&server=rtmp%3A%2F%2Fh%3A1%2Fa%3Fb%3Dc%26d&stream=quenthdemo&seconds=7",
                L"http://127.0.0.1:8123/demo/meeting.html?role=player&server=rtmp%3A%2F%2Fh%3A1%2Fa%3Fb%3Dc%26d&stream=quenthdemo&seconds=7"}));
  // With a display the pages run until the program closes.
  auto shown = CDemoMeeting::fromCommandLine(commandLine({"--demo-meeting", "--meeting-url=rtmp://h/a"}), false, error);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->seconds(), 0);
  EXPECT_NE(shown->pageUrls(1).front().find(L"&seconds=0"), std::wstring::npos);
}

TEST(DemoMeetingReports, OnlyWellFormedReportsOfTheTwoRolesAreTaken) {
  struct Case {
    const char* text;
    bool taken;
  };
  const Case cases[] = {
      {R"({"role":"publisher","final":true,"videoSent":5,"audioSent":7,"framesReceived":0,"audioReceived":0,"roundTripMs":null})", true},
      {R"({"role":"player","videoSent":0,"audioSent":0,"framesReceived":3,"audioReceived":4,"roundTripMs":2.5})", true},
      {R"({"role":"player"})", true},
      {R"({"role":"viewer","videoSent":1})", false},
      {R"({"role":"player","framesReceived":-1})", false},
      {R"({"role":"player","framesReceived":"3"})", false},
      {R"({"role":"player","framesReceived":1e300})", false},
      {R"({"role":"player","roundTripMs":-4})", false},
      {R"({"role":"player","final":"yes"})", false},
      {R"({"role":"player","role":"publisher"})", false},
      {R"({"role":"player"} trailing)", false},
      {R"(["role","player"])", false},
      {R"({"role":"player","x":[[[[[[[]]]]]]]})", false},
      {"", false},
      {"{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CDemoMeeting::parseReport(c.text).has_value(), c.taken) << c.text;
  EXPECT_FALSE(CDemoMeeting::parseReport(R"({"role":"player","pad":")" + std::string(5000, 'x') + "\"}"));
}

TEST(DemoMeetingReports, MediaWentBothWaysOnlyWhenEachDirectionCarriedBoth) {
  CDemoMeeting demo("rtmp://127.0.0.1:1/live", 10);
  EXPECT_FALSE(demo.finished());
  EXPECT_FALSE(demo.mediaWentBothWays());
  EXPECT_TRUE(demo.takeReport(R"({"role":"publisher","final":true,"videoSent":50,"audioSent":80})"));
  EXPECT_TRUE(demo.takeReport(R"({"role":"player","final":false,"framesReceived":40,"audioReceived":0})"));
  EXPECT_FALSE(demo.finished());
  EXPECT_FALSE(demo.mediaWentBothWays()) << "no audio arrived";
  EXPECT_FALSE(demo.takeReport("not a report"));
  EXPECT_TRUE(demo.takeReport(R"({"role":"player","final":true,"framesReceived":41,"audioReceived":77,"roundTripMs":3.4})"));
  EXPECT_TRUE(demo.finished());
  EXPECT_TRUE(demo.mediaWentBothWays());
  EXPECT_EQ(demo.summary(),
            "Demo meeting on rtmp://127.0.0.1:1/live\n"
            "  video frames: 50 sent, 41 received\n"
            "  audio blocks: 80 sent, 77 received\n"
            "  round trip through the server: 3 ms\n"
            "  media went both ways: yes\n");
}

TEST(DemoMeetingReports, SummaryMasksTheMeetingUrlsSecrets) {
  CDemoMeeting demo("rtmp://alice:S3cretPass@host/live?token=TOK123secret&sig=SIG999", 10);
  const std::string summary = demo.summary();
  EXPECT_EQ(summary.substr(0, summary.find('\n')), "Demo meeting on rtmp://****@host/live?token=****&sig=****");
}
