// RecordingParams and QuenthUtils from script: the recording duration and pause clock of the core
// globals, the launch mode and speaker members, and the cookies and headers every request of the
// player carries, read back from nginx's log (refused names and values are left out).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/player/PlayerRequestMaps.h"
#include "testpeers/filewait.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/SendOnlyRequests.h"

using namespace std::chrono_literals;

namespace {

int32_t g_ticks = 0;

TEST(RecordingParams, DurationAndPauseClockAreTheCoreGlobals) {
    PauseClock::SetTickSourceForTesting([] { return g_ticks; });
    CoreGlobals::RecordingPauseClock().Reset();
    g_ticks = 100;
    const std::string script =
        "import zorvel.RecordingParams;\n"
        "trace('duration', RecordingParams.duration, RecordingParams.progress, RecordingParams.errorCode);\n"
        "RecordingParams.duration = 90; RecordingParams.progress = 5; RecordingParams.errorCode = 7;\n"
        "trace('set', RecordingParams.duration, RecordingParams.progress, RecordingParams.errorCode);\n"
        "RecordingParams.resumeOfflineRecording();\n"
        "trace('resumed before a pause', RecordingParams.isPaused(), RecordingParams.totalPausedTime());\n"
        "RecordingParams.pauseOfflineRecording();\n"
        "trace('paused', RecordingParams.isPaused());\n";
    ScriptRunOptions options;
    options.after = [](PlayerZvmCore*) {};
    ScriptRun first = RunPrograms({script}, options);
    ASSERT_TRUE(first.booted);
    EXPECT_EQ(first.uncaught, 0);
    EXPECT_EQ(first.lines, (std::vector<std::string>{"duration 0 0 0", "set 90 5 7", "resumed before a pause false 0",
                                                     "paused true"}));
    EXPECT_EQ(CoreGlobals::RecordingDuration(), 90);
    // A second pause while paused changes nothing; the resume totals the ticks since the first.
    g_ticks = 160;
    ScriptRun second = RunPrograms({"import zorvel.RecordingParams;\n"
                                    "RecordingParams.pauseOfflineRecording();\n"
                                    "RecordingParams.resumeOfflineRecording();\n"
                                    "trace(RecordingParams.isPaused(), RecordingParams.totalPausedTime());\n"},
                                   options);
    EXPECT_EQ(second.lines, (std::vector<std::string>{"false 60"}));
    CoreGlobals::SetRecordingDuration(0);
    CoreGlobals::RecordingPauseClock().Reset();
    PauseClock::SetTickSourceForTesting(nullptr);
}

TEST(QuenthUtils, LaunchModeSpeakersAndConstants) {
    const std::string script =
        "import zorvel.QuenthUtils;\n"
        "trace(QuenthUtils.launchMode, QuenthUtils.NORMALLAUNCH, QuenthUtils.STANDALONELAUNCH,"
        " QuenthUtils.PROTOCOLLAUNCH);\n"
        "QuenthUtils.setActiveSpeaker(3);\n"
        "var a: Array = QuenthUtils.SpeakerNames; a.push('x');\n"
        "trace(QuenthUtils.getActiveSpeaker(), QuenthUtils.SpeakerNames.length, a == QuenthUtils.SpeakerNames);\n";
    ScriptRun run = RunPrograms({script}, {});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"Normal Normal Standalone Protocol", "0 0 false"}));
    CoreGlobals::SetLaunchMode("Protocol");
    EXPECT_EQ(RunPrograms({"import zorvel.QuenthUtils; trace(QuenthUtils.launchMode);"}, {}).lines,
              (std::vector<std::string>{"Protocol"}));
    CoreGlobals::SetLaunchMode("Normal");
}

TEST(PlayerRequestMaps, NamesAndValuesThatWouldLeaveTheirLineAreRefused) {
    struct Case {
        const char* name;
        const char* value;
        bool header;
        bool cookie;
    };
    const Case cases[] = {
        {"X-Plain", "a b\tc", true, true},
        {"X-Two", "v\r\nX-Evil: 1", false, false},
        {"Bad Name", "v", false, false},
        {"Bad:Name", "v", false, false},
        {"", "v", false, false},
        {"session", "abc", true, true},
        {"semi", "a;b", true, false},
        {"X-Control", "a\x01b", false, false},
        {"X-Delete", "a\x7f", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlayerRequestMaps::SetRequestHeader(c.name, c.value), c.header) << c.name;
        EXPECT_EQ(PlayerRequestMaps::SetCookie(c.name, c.value), c.cookie) << c.name;
    }
    PlayerRequestMaps::ClearRequestHeaders();
    PlayerRequestMaps::ClearCookies();
    EXPECT_EQ(PlayerRequestMaps::HeaderLines(), "");
    PlayerRequestMaps::SetRequestHeader("X-B", "2");
    PlayerRequestMaps::SetRequestHeader("X-A", "1");
    PlayerRequestMaps::SetCookie("s", "1");
    PlayerRequestMaps::SetCookie("t", "2");
    PlayerRequestMaps::RemoveRequestHeader("X-B");
    EXPECT_EQ(PlayerRequestMaps::HeaderLines(), "X-A: 1\r\nCookie: s=1; t=2\r\n");
    PlayerRequestMaps::ClearRequestHeaders();
    PlayerRequestMaps::ClearCookies();
}

TEST(QuenthUtils, CookiesAndHeadersReachEveryRequest) {
    const auto folder = std::filesystem::temp_directory_path() / ("quenth_utils_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "logs");
    const auto log = folder / "logs" / "access.log";
    quenth::testpeers::NginxFolderServer server(
        "nginx-quenth-utils", folder, "access_log \"" + log.string() + "\" probe;\nlocation / { return 204; }\n",
        "log_format probe '$request_uri cookie=[$http_cookie] added=[$http_x_added] evil=[$http_x_evil]';\n");
    QUENTH_START_PEER(server.Start());
    const std::string script = "import zorvel.QuenthUtils;\n"
                               "import zorvel.net.URLRequest;\n"
                               "import zorvel.net.sendToURL;\n"
                               "QuenthUtils.addCookie('session', 'abc');\n"
                               "QuenthUtils.addCookie('other', '1');\n"
                               "QuenthUtils.addRequestHeader('X-Added', 'yes');\n"
                               "QuenthUtils.addRequestHeader('X-Bad', 'v\\r\\nX-Evil: 1');\n"
                               "QuenthUtils.removeCookie('other');\n"
                               "sendToURL(new URLRequest('" +
                               server.url("/first") +
                               "'));\n"
                               "QuenthUtils.clearCookies();\n"
                               "QuenthUtils.removeRequestHeader('X-Added');\n"
                               "sendToURL(new URLRequest('" +
                               server.url("/second") + "'));\n";
    ScriptRunOptions options;
    options.remote = true;
    options.after = [&](PlayerZvmCore* core) {
        SendOnlyRequests& requests = SendOnlyRequestsOf(core);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (requests.pending() > 0 && std::chrono::steady_clock::now() < deadline) requests.Step(100);
    };
    ScriptRun run = RunPrograms({script}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_TRUE(quenth::testpeers::WaitForFileText(log, "/first cookie=[session=abc] added=[yes] evil=[-]", 30s));
    EXPECT_TRUE(quenth::testpeers::WaitForFileText(log, "/second cookie=[-] added=[-] evil=[-]", 30s));
    server.Stop();
    PlayerRequestMaps::ClearCookies();
    PlayerRequestMaps::ClearRequestHeaders();
    std::filesystem::remove_all(folder);
}

}  // namespace
