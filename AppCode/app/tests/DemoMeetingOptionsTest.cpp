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

TEST(DemoMeetingOptions, AnErrorNamesWhatWasGivenAndWhere) {
  TestBundle bundle;
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--demo-meeting", "--meeting-url=rtmp://h/a", "--demo-seconds=abc"},
       "--demo-seconds=abc: give a whole number of seconds from 1 to 86400"},
      {{"--demo-meeting", "--meeting-url=http://h/a"}, "--meeting-url \"http://h/a\" is not an rtmp://, rtmps:// or rtmpt:// URL"},
      {{"--demo-meeting", "--demo-server=ftp://h/a"}, "--demo-server \"ftp://h/a\" is not an rtmp://, rtmps:// or rtmpt:// URL"},
      {{"--demo-meeting", "--meeting-url=rtmp://"},
       "--meeting-url \"rtmp://\" names no host (give rtmp://host[:port]/application)"},
      {{"--demo-meeting", "--meeting-url=rtmp://u:S3cret@:1935/live"},
       "--meeting-url \"rtmp://****@:1935/live\" names no host (give rtmp://host[:port]/application)"},
      {{"--demo-meeting", "--meeting-url=rtmps://h:1935"},
       "--meeting-url \"rtmps://h:1935\" names no application (give rtmp://host[:port]/application)"},
      {{"--demo-meeting", "--meeting-url=rtmp://[::1]:443/?x=1"},
       "--meeting-url \"rtmp://[::1]:443/?x=****\" names no application (give rtmp://host[:port]/application)"},
      {{"--demo-meeting", "--meeting-url=rtmp://h:70000/live"},
       "--meeting-url \"rtmp://h:70000/live\" has a port that is not a number from 1 to 65535 (give "
       "rtmp://host[:port]/application)"},
      {{"--demo-meeting", "--meeting-url=ht\xfep\n//h/a"},
       // The command line reads a stray byte as U+FFFD; the line break is shown escaped.
       "--meeting-url \"ht\xEF\xBF\xBDp\\n//h/a\" is not an rtmp://, rtmps:// or rtmpt:// URL"},
      {{"--demo-meeting", "--meeting-url=rtmpt://h:/live"},
       "--meeting-url \"rtmpt://h:/live\" has a port that is not a number from 1 to 65535 (give "
       "rtmp://host[:port]/application)"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(meetingUrlOf(c.args, &error), "");
    EXPECT_EQ(error, c.error);
  }
  bundle.writeCfg("[Demo]\nMeetingUrl = meet.example/app\n");
  std::string error;
  meetingUrlOf({"--demo-meeting"}, &error);
  EXPECT_EQ(error, "MeetingUrl in quenth.cfg \"meet.example/app\" is not an rtmp://, rtmps:// or rtmpt:// URL");
  // The configuration's URL is checked whole too: the launcher never sees it.
  bundle.writeCfg("[Demo]\nMeetingUrl = rtmp://meet.example:1935\n");
  meetingUrlOf({"--demo-meeting"}, &error);
  EXPECT_EQ(error, "MeetingUrl in quenth.cfg \"rtmp://meet.example:1935\" names no application (give "
                   "rtmp://host[:port]/application)");
  for (const char* good : {"rtmp://h/a", "rtmps://u:p@[::1]:443/live/room?t=1", "rtmpt://h:80/a#x"}) {
    EXPECT_EQ(meetingUrlOf({"--demo-meeting", std::string("--meeting-url=") + good}, &error), good);
    EXPECT_EQ(error, "") << good;
  }
}

TEST(DemoMeetingOptions, PagesCarryTheServerEncodedTheirStreamsAndTheirTime) {
  TestBundle bundle;
  std::string error;
  auto headless = CDemoMeeting::fromCommandLine(
      commandLine({"--demo-meeting", "--meeting-url=rtmp://h:1/a?b=c&d", "--demo-seconds=7"}), true, error);
  ASSERT_TRUE(headless) << error;
  const CDemoMeeting::TPage player = headless->playerPage(8123);
  EXPECT_EQ(player.url,
            L"http://127.0.0.1:8123/demo/meeting.html?role=player&server=rtmp%3A%2F%2Fh%3A1%2Fa%3Fb%3Dc%26d&stream=quenthdemo&seconds=8&answer=7");
  // The publisher's page, opened later, ends with the player's: it gets what is left.
  EXPECT_EQ(headless->publisherPage(8123, 0).url,
            L"http://127.0.0.1:8123/demo/meeting.html?role=publisher&server=rtmp%3A%2F%2Fh%3A1%2Fa%3Fb%3Dc%26d&stream=quenthdemo&seconds=7&answer=7");
  struct Left {
    int64_t elapsedMs;
    std::wstring seconds;
  };
  for (const Left& c : {Left{5000, L"&seconds=2&"}, Left{1250, L"&seconds=5.7&"}, Left{6990, L"&seconds=0.1&"},
                        Left{60000, L"&seconds=0.1&"}}) {
    EXPECT_NE(headless->publisherPage(1, c.elapsedMs).url.find(c.seconds), std::wstring::npos) << c.elapsedMs;
  }
  // Each in a window of its own, side by side, named by what it shows.
  const CDemoMeeting::TPage publisher = headless->publisherPage(1, 0);
  EXPECT_EQ(publisher.title, "Local camera");
  EXPECT_EQ(player.title, "Far end");
  EXPECT_GE(player.x, publisher.x + publisher.width);
  EXPECT_EQ(player.y, publisher.y);
  // With a display the pages run until the program closes, unless they are given their time;
  // the server's answer is awaited 10 s at most.
  auto shown = CDemoMeeting::fromCommandLine(commandLine({"--demo-meeting", "--meeting-url=rtmp://h/a"}), false, error);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->seconds(), 0);
  EXPECT_EQ(shown->answerSeconds(), CDemoMeeting::kAnswerSeconds);
  EXPECT_NE(shown->publisherPage(1, 4000).url.find(L"&seconds=0&answer=10"), std::wstring::npos);
  EXPECT_NE(shown->playerPage(1).url.find(L"&seconds=0&answer=10"), std::wstring::npos);
  auto timed = CDemoMeeting::fromCommandLine(
      commandLine({"--demo-meeting", "--meeting-url=rtmp://h/a", "--demo-seconds=30"}), false, error);
  ASSERT_TRUE(timed);
  EXPECT_EQ(timed->seconds(), 30);
  EXPECT_EQ(timed->answerSeconds(), CDemoMeeting::kAnswerSeconds);
}

// Two people on one server: each publishes a stream of its own and plays the other's.
TEST(DemoMeetingOptions, EachRunPublishesItsStreamAndPlaysTheOneItIsGiven) {
  TestBundle bundle;
  std::string error;
  auto alice = CDemoMeeting::fromCommandLine(
      commandLine({"--demo-meeting", "--meeting-url=rtmp://h/live", "--demo-stream=alice", "--demo-play=bob.2"}), true,
      error);
  ASSERT_TRUE(alice) << error;
  EXPECT_NE(alice->publisherPage(1, 0).url.find(L"role=publisher&server=rtmp%3A%2F%2Fh%2Flive&stream=alice&"),
            std::wstring::npos);
  EXPECT_NE(alice->playerPage(1).url.find(L"role=player&server=rtmp%3A%2F%2Fh%2Flive&stream=bob.2&"), std::wstring::npos);
  EXPECT_EQ(alice->viewerUrl(), "rtmp://h/live/alice");
  EXPECT_NE(alice->startLine().find("; stream alice, playing bob.2, watch it from another player with: ffplay rtmp://h/live/alice\n"),
            std::string::npos)
      << alice->startLine();
  EXPECT_NE(alice->summary().find("  stream: alice, playing bob.2; another player watches it with: ffplay rtmp://h/live/alice\n"),
            std::string::npos)
      << alice->summary();
  // Without --demo-play the stream published comes back.
  auto alone = CDemoMeeting::fromCommandLine(
      commandLine({"--demo-meeting", "--meeting-url=rtmp://h/live", "--demo-stream=solo_1"}), true, error);
  ASSERT_TRUE(alone) << error;
  EXPECT_EQ(alone->play(), "solo_1");
  EXPECT_NE(alone->playerPage(1).url.find(L"&stream=solo_1&"), std::wstring::npos);

  for (const std::string& name : std::vector<std::string>{"", "a/b", "a b", "a&b=c", "caf\xc3\xa9", std::string(65, 'x')}) {
    for (const char* which : {"--demo-stream=", "--demo-play="}) {
      EXPECT_FALSE(CDemoMeeting::fromCommandLine(
          commandLine({"--demo-meeting", "--meeting-url=rtmp://h/live", which + name}), true, error))
          << which << name;
      EXPECT_NE(error.find(": a stream name is 1 to 64 letters, digits, '-', '_' or '.'"), std::string::npos) << error;
    }
  }
  EXPECT_TRUE(CDemoMeeting::fromCommandLine(
      commandLine({"--demo-meeting", "--meeting-url=rtmp://h/live", "--demo-play=" + std::string(64, 'x')}), true, error));
}

TEST(DemoMeetingReports, OnlyWellFormedReportsOfTheTwoRolesAreTaken) {
  struct Case {
    std::string text;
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
      {R"({"role":"player","connection":"NetConnection.Connect.Failed","reason":"connection refused"})", true},
      {R"({"role":"player","connection":5})", false},
      {R"({"role":"player","reason":"a\nb"})", false},
      {R"({"role":"publisher","microphone":")" + std::string(201, 'm') + R"("})", false},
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
  EXPECT_EQ(demo.exitStatus(), 0);
  EXPECT_EQ(demo.summary(),
            "Demo meeting on rtmp://127.0.0.1:1/live\n"
            "  stream: quenthdemo; another player watches it with: ffplay rtmp://127.0.0.1:1/live/quenthdemo\n"
            "  video frames: 50 sent, 41 received\n"
            "  audio blocks: 80 sent, 77 received\n"
            "  round trip through the server: 3 ms\n"
            "  media went both ways: yes\n");
}

// Each page reports on its own; a publisher whose last report is not its final one (its page was
// closed first) may have sent more than it said: the player's counts are those of that moment.
TEST(DemoMeetingReports, TheSummaryCountsEverythingAtOneMoment) {
  CDemoMeeting demo("rtmp://127.0.0.1:1/live", 0);
  for (const char* report : {R"({"role":"player","framesReceived":0,"audioReceived":0})",
                             R"({"role":"publisher","videoSent":80,"audioSent":120})",
                             R"({"role":"player","framesReceived":79,"audioReceived":118,"roundTripMs":4})",
                             R"({"role":"publisher","videoSent":89,"audioSent":130})",
                             R"({"role":"player","final":true,"framesReceived":91,"audioReceived":132,"roundTripMs":9})"}) {
    ASSERT_TRUE(demo.takeReport(report)) << report;
  }
  std::string summary = demo.summary();
  EXPECT_NE(summary.find("  video frames: 89 sent, 79 received\n  audio blocks: 130 sent, 118 received\n"
                         "  round trip through the server: 4 ms\n  media went both ways: yes\n"),
            std::string::npos)
      << summary;
  // The publisher's final report holds all it sent: the player's last counts go with it.
  ASSERT_TRUE(demo.takeReport(R"({"role":"publisher","final":true,"videoSent":93,"audioSent":135})"));
  summary = demo.summary();
  EXPECT_NE(summary.find("  video frames: 93 sent, 91 received\n  audio blocks: 135 sent, 132 received\n"
                         "  round trip through the server: 9 ms\n"),
            std::string::npos)
      << summary;
  // Two people: what the player receives is the other's stream, counted as it last came.
  CDemoMeeting alice("rtmp://127.0.0.1:1/live", 0, "alice", "bob");
  for (const char* report : {R"({"role":"player","framesReceived":0,"audioReceived":0})",
                             R"({"role":"publisher","videoSent":5,"audioSent":9})",
                             R"({"role":"player","framesReceived":3,"audioReceived":4})"}) {
    ASSERT_TRUE(alice.takeReport(report)) << report;
  }
  EXPECT_TRUE(alice.mediaWentBothWays());
  EXPECT_NE(alice.summary().find("  video frames: 5 sent, 3 received\n"), std::string::npos) << alice.summary();
}

TEST(DemoMeetingReports, SummaryMasksTheMeetingUrlsSecrets) {
  CDemoMeeting demo("rtmp://alice:S3cretPass@host/live?token=TOK123secret&sig=SIG999", 10);
  const std::string summary = demo.summary();
  EXPECT_EQ(summary.substr(0, summary.find('\n')), "Demo meeting on rtmp://****@host/live?token=****&sig=****");
}

// What the pages say of their connections is told as it changes; a failure ends the meeting with
// its own exit status, and so does a connection that was never made.
TEST(DemoMeetingReports, ConnectionNewsFailuresAndExitStatuses) {
  CDemoMeeting demo("rtmp://127.0.0.1:1/live?token=S3cretXYZW", 3);
  std::string news;
  EXPECT_TRUE(demo.takeReport(R"({"role":"player","connection":"NetConnection.Connect.Success"})", &news));
  EXPECT_TRUE(demo.takeReport(R"({"role":"player","connection":"NetConnection.Connect.Success"})", &news));
  EXPECT_EQ(news, "demo player: connection NetConnection.Connect.Success\n") << "told once";
  EXPECT_FALSE(demo.takePublisherStart()) << "the player does not play yet";
  EXPECT_TRUE(demo.takeReport(R"({"role":"player","connection":"NetConnection.Connect.Success","stream":"NetStream.Play.Start"})", &news));
  EXPECT_TRUE(demo.takePublisherStart());
  EXPECT_FALSE(demo.takePublisherStart()) << "once";
  EXPECT_FALSE(demo.finished());
  news.clear();
  EXPECT_TRUE(demo.takeReport(
      R"({"role":"publisher","connection":"NetConnection.Connect.Failed","reason":"connection refused","microphone":"Synthetic microphone"})",
      &news));
  EXPECT_EQ(news,
            "demo publisher: connection NetConnection.Connect.Failed (connection refused)\n"
            "demo publisher: microphone \"Synthetic microphone\" (no microphone found: the synthetic one plays a tone)\n");
  EXPECT_TRUE(demo.failed());
  EXPECT_EQ(demo.exitStatus(), CDemoMeeting::kConnectionFailedExitStatus);
  const std::string summary = demo.summary();
  EXPECT_NE(summary.find("  publisher connection: NetConnection.Connect.Failed (connection refused)\n"), std::string::npos)
      << summary;
  EXPECT_EQ(summary.find("S3cret"), std::string::npos) << summary;
  EXPECT_NE(summary.find("ffplay rtmp://"), std::string::npos) << summary;
  EXPECT_NE(summary.find("/live/quenthdemo\n"), std::string::npos) << summary;

  // A refused publishing is a failure too; a meeting whose player never connected ends with it.
  CDemoMeeting refused("rtmp://127.0.0.1:1/live", 3, "alice", "bob");
  news.clear();
  refused.takeReport(R"({"role":"publisher","connection":"NetConnection.Connect.Success","stream":"NetStream.Publish.BadName"})",
                     &news);
  EXPECT_TRUE(refused.failed());
  const std::string taken = "NetStream.Publish.BadName (the stream name alice is already published on this server)";
  EXPECT_NE(news.find("demo publisher: stream " + taken + "\n"), std::string::npos) << news;
  EXPECT_NE(refused.summary().find("  publisher connection: NetConnection.Connect.Success, stream " + taken + "\n"),
            std::string::npos)
      << refused.summary();
  // The player's statuses name the stream it plays; a code without a sentence stands alone.
  news.clear();
  refused.takeReport(R"({"role":"player","connection":"NetConnection.Connect.Success","stream":"NetStream.Play.StreamNotFound"})",
                     &news);
  refused.takeReport(R"({"role":"player","connection":"NetConnection.Connect.Success","stream":"NetStream.Play.Start"})",
                     &news);
  refused.takeReport(
      R"({"role":"player","connection":"NetConnection.Connect.Success","stream":"NetStream.Play.UnpublishNotify"})", &news);
  EXPECT_EQ(news,
            "demo player: connection NetConnection.Connect.Success\n"
            "demo player: stream NetStream.Play.StreamNotFound (no stream named bob is published on this server)\n"
            "demo player: stream NetStream.Play.Start\n"
            "demo player: stream NetStream.Play.UnpublishNotify (the other side left: the stream bob is no longer "
            "published)\n");
  CDemoMeeting silent("rtmps://127.0.0.1:1/live", 3);
  silent.takeReport(R"({"role":"player","final":true})");
  EXPECT_TRUE(silent.finished()) << "the publisher's page never opened";
  EXPECT_FALSE(silent.failed());
  EXPECT_EQ(silent.exitStatus(), CDemoMeeting::kConnectionFailedExitStatus);
  EXPECT_NE(silent.summary().find("  player connection: not made within 3 s\n"), std::string::npos) << silent.summary();
  CDemoMeeting quiet("rtmp://127.0.0.1:1/live", 3);
  quiet.takeReport(R"({"role":"player","final":true,"connection":"NetConnection.Connect.Success","stream":"NetStream.Play.Start"})");
  quiet.takePublisherStart();
  quiet.takeReport(R"({"role":"publisher","final":true,"connection":"NetConnection.Connect.Success","videoSent":3})");
  EXPECT_EQ(quiet.exitStatus(), CDemoMeeting::kNoMediaExitStatus);
}

// A server that never answers is named as soon as a page gives up on it, and ends the meeting.
TEST(DemoMeetingReports, AServerThatDoesNotAnswerIsNamedAndEndsTheMeeting) {
  CDemoMeeting demo("rtmps://127.0.0.1:1/live", 0);
  std::string news;
  EXPECT_TRUE(demo.takeReport(R"({"role":"player"})", &news));
  EXPECT_FALSE(demo.failed());
  EXPECT_TRUE(demo.takeReport(R"({"role":"player","reason":"no answer from the server within 10 s"})", &news));
  EXPECT_TRUE(demo.takeReport(R"({"role":"player","reason":"no answer from the server within 10 s"})", &news));
  EXPECT_EQ(news, "demo player: no answer from the server within 10 s\n") << "told once";
  EXPECT_TRUE(demo.failed());
  EXPECT_EQ(demo.exitStatus(), CDemoMeeting::kConnectionFailedExitStatus) << "also without a time of its own";
  EXPECT_NE(demo.summary().find("  player connection: no answer from the server within 10 s\n"), std::string::npos)
      << demo.summary();
  // The publisher's page, opened meanwhile, had not got its answer yet when the meeting ended.
  CDemoMeeting timed("rtmpt://127.0.0.1:1/live", 10);
  timed.takeReport(R"({"role":"player","reason":"no answer from the server within 10 s"})");
  timed.takePublisherStart(true);
  timed.takeReport(R"({"role":"publisher"})");
  EXPECT_NE(timed.summary().find("  publisher connection: not made\n"), std::string::npos) << timed.summary();
}

// A window its user closes is told; the windows the program closes itself are not.
TEST(DemoMeetingReports, AWindowClosedByItsUserIsToldAndNoPageOpensAfterIt) {
  const std::string player = "http://127.0.0.1:1/demo/meeting.html?role=player&server=rtmp%3A%2F%2Fh%2Fa&stream=s";
  const std::string publisher = "http://127.0.0.1:1/demo/meeting.html?role=publisher&server=rtmp%3A%2F%2Fh%2Fa&stream=s";
  CDemoMeeting demo("rtmp://h/a", 0);
  EXPECT_TRUE(demo.takeReport(R"({"role":"player","connection":"NetConnection.Connect.Success","stream":"NetStream.Play.Start"})"));
  EXPECT_EQ(demo.pageClosed(player, false),
            "demo player: window \"Far end\" closed; the meeting goes on until the other window is closed\n");
  EXPECT_FALSE(demo.takePublisherStart()) << "the meeting's user is leaving";
  EXPECT_EQ(demo.pageClosed(publisher, true), "demo publisher: window \"Local camera\" closed; the meeting ends\n");

  CDemoMeeting ended("rtmp://h/a", 3);
  ended.setEnding();
  EXPECT_EQ(ended.pageClosed(player, false), "");
  EXPECT_EQ(ended.pageClosed(publisher, true), "");
  EXPECT_FALSE(ended.takePublisherStart(true));
}
