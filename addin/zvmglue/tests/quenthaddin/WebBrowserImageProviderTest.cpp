// WebBrowserImageProvider in compiled script: without the process's browser providers every member
// answers nothing and the arguments are still checked; with them, a stand-in helper's events and
// its page's picture reach the movie, and a disposed provider does nothing more.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/IntervalMgr.h"
#include "platformplayer/browser/BrowserShellDownload.h"
#include "platformplayer/browser/MacBrowserProvider.h"
#include "platformplayer/player/MainRunLoop.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(WebBrowserImageProviderClass, WithoutProvidersMembersAnswerNothingAndArgumentsAreChecked) {
    ASSERT_EQ(GetBrowserProviderRegistry(), nullptr);
    ScriptRun run = RunPrograms({R"(
import zorvel.QuenthAddin.WebBrowserImageProvider;
import zorvel.display.BitmapData;
import zorvel.events.WebBrowserBrowserEvent;
var page: WebBrowserImageProvider = new WebBrowserImageProvider();
page.address = "https://page.example/";
trace("[" + page.address + "]", page.canGoBack(), page.goForward(), page.interactive);
page.interactive = true;
trace(page.interactive, WebBrowserImageProvider.haveAllComponents, "[" + WebBrowserImageProvider.getVersion() + "]");
page.setPageSize(1920, 1080);
page.setPageSize(1, 1);
var sizes: Array = [[0, 10], [1921, 10], [10, 0], [10, 1081]];
for (var i: int = 0; i < sizes.length; i++) {
    var size: Array = sizes[i];
    try { page.setPageSize(size[0], size[1]); trace("accepted", size); }
    catch (e: ArgumentError) { trace("refused", size, e.errorID); }
}
try { page.getCurrentFrame(null); } catch (e: TypeError) { trace("null", e.errorID); }
var gone: BitmapData = new BitmapData(4, 4);
gone.dispose();
try { page.getCurrentFrame(gone); } catch (e: ArgumentError) { trace("disposed", e.errorID); }
trace(WebBrowserImageProvider.downloadComponent(""), WebBrowserImageProvider.isDownloadComplete(),
      WebBrowserImageProvider.getError(), WebBrowserImageProvider.getProgress());
var errors: Array = [];
trace(WebBrowserImageProvider.downloadComponents(null, function (n: String, v: Object): void { errors.push(n); }, null, 7));
var event: WebBrowserBrowserEvent = new WebBrowserBrowserEvent(WebBrowserBrowserEvent.BROWSER_EVENT, "text", true);
var copy: WebBrowserBrowserEvent = event.clone() as WebBrowserBrowserEvent;
trace(copy.type, copy.eventString, copy.bubbles, copy.cancelable);
page.dispose();
page.dispose();
trace(page.canGoBack());
)"});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"[] false false false", "false false []", "refused 0,10 2006", "refused 1921,10 2006",
                                "refused 10,0 2006", "refused 10,1081 2006", "null 2007", "disposed 2015",
                                "false true CefUnknownFailure 0", "false", "browserEvent text true false", "false"}));
}

// A private runtime folder for the channels and an add-in folder whose helper bundle runs the
// stand-in, the providers' registry on a loop the test turns.
class WebBrowserImageProviderMovie : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path runtime = m_folder.Path() / "runtime";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const fs::path contents = m_folder.Path() / "addin" / kBrowserShellBundle / "Contents";
        fs::create_directories(contents / "MacOS");
        fs::copy_file(BROWSER_ENGINE_STAND_IN, contents / "MacOS" / "engine");
        std::ofstream(contents / "Info.plist") << "<plist><dict><key>CFBundleExecutable</key><string>engine</string>"
                                                  "<key>CFBundleVersion</key><string>1.0</string></dict></plist>";
        SetBrowserProviderRegistry(&m_registry);
    }
    void TearDown() override { SetBrowserProviderRegistry(nullptr); }

    quenth::testpeers::TempDirectory m_folder{"webbrowser"};
    MainRunLoop m_loop;
    BrowserProviderRegistry m_registry{&m_loop, (m_folder.Path() / "addin").string()};
};

TEST_F(WebBrowserImageProviderMovie, TheHelpersEventsAndPictureReachTheMovie) {
    ScriptRunOptions options;
    options.after = [&](PlayerZvmCore*) {
        // The player's idle pass hands the providers' events over; here the test runs it.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        const auto done = [] {
            const Lines& lines = CurrentLines();
            return !lines.empty() && lines.back() == "disposed false []";
        };
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(m_loop.RunOnce(100ms));
            m_registry.DispatchAllProviders();
        }
    };
    ScriptRun run = RunPrograms({R"(
import zorvel.QuenthAddin.WebBrowserImageProvider;
import zorvel.display.BitmapData;
import zorvel.events.Event;
import zorvel.events.WebBrowserBrowserEvent;
var page: WebBrowserImageProvider = new WebBrowserImageProvider();
var bitmap: BitmapData = new BitmapData(24, 12, true, 0xFFEEEEEE);
page.addEventListener(WebBrowserBrowserEvent.BROWSER_EVENT, function (e: WebBrowserBrowserEvent): void {
    if (e.eventString.indexOf("got:started ") == 0) {
        // The helper serves its channel: requests now reach it.
        trace("started");
        page.setPageSize(20, 10);
        page.interactive = true;
        page.onKeyDown(97, 65, false, false, false);
        trace(page.canGoBack(), page.canGoForward());
        page.address = "https://page.example/";
        return;
    }
    trace(e.eventString);
    if (e.eventString.indexOf("loaded:") == 0) {
        page.dispose();
        page.getCurrentFrame(bitmap);
        trace("disposed", page.canGoBack(), "[" + page.address + "]");
    }
});
page.addEventListener("browserFrame", function (e: Event): void {
    page.getCurrentFrame(bitmap);
    trace("frame", bitmap.getPixel32(0, 0).toString(16), bitmap.getPixel32(23, 11).toString(16));
});
trace(page.canGoBack());
)"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // The frame goes first in the pass that finds it, so its place among the texts depends on
    // when the texts arrive; the texts keep their order.
    Lines texts;
    int32_t frames = 0;
    for (const std::string& line : run.lines) {
        if (line.rfind("frame ", 0) == 0) {
            ++frames;
            EXPECT_EQ(line, "frame fff3e633 ffeeeeee");
        } else {
            texts.push_back(line);
        }
    }
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(texts, (Lines{"false", "started", "true false", "got:setPageSize: 19 10", "got:setPageSize: 20 10",
                            "got:SendKeyDown1: 65", "got:SendKeyDown2: 97", "got:NavigateTo: https://page.example/",
                            "loaded:https://page.example/", "disposed false []"}));
    EXPECT_EQ(m_registry.size(), 0u);
}

// A player on a clock the test moves.
class ClockPlayer : public CorePlayer {
public:
    int32_t GetTime() override { return now; }
    int32_t now = 1000;
};

// downloadComponents polls every 500 ms: the progress handler while the download runs, then once
// the error handler with the status's name, both with the callback value; the poll then stops.
TEST_F(WebBrowserImageProviderMovie, DownloadComponentsPollsUntilTheDownloadEnds) {
    ClockPlayer* player = nullptr;
    ScriptRunOptions options;
    options.makePlayer = [&player] {
        auto made = std::make_unique<ClockPlayer>();
        player = made.get();
        return std::unique_ptr<CorePlayer>(std::move(made));
    };
    const auto poll = [&](PlayerZvmCore* core) {
        player->now += 500;
        if (IntervalMgr* intervals = core->player()->intervals) intervals->DoIntervals();
    };
    options.after = [&](PlayerZvmCore* core) {
        // Before the loop turns the download has not ended: a progress poll.
        poll(core);
        // Nothing listens on port 1 of the loopback: the transfer fails.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!BrowserShellDownload().complete && std::chrono::steady_clock::now() < deadline)
            ASSERT_TRUE(m_loop.RunOnce(100ms));
        ASSERT_TRUE(BrowserShellDownload().complete);
        poll(core);
        poll(core);
    };
    ScriptRun run = RunPrograms({R"(
import zorvel.QuenthAddin.WebBrowserImageProvider;
var value: Object = {name: "mine"};
trace(WebBrowserImageProvider.downloadComponents(
    function (n: String, v: Object): void { trace("complete", n, v.name); },
    function (n: String, v: Object): void { trace("error", n, v.name); },
    function (p: uint, v: Object): void { trace("progress", p, v.name); },
    value, "http://127.0.0.1:1/reduvurazedurad.zip"));
trace(WebBrowserImageProvider.isDownloadComplete());
)"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true", "false", "progress 0 mine", "error CefUnknownFailure mine"}));
}

// A second downloadComponents while the first polls: when the downloads end, the replaced poll
// stops without answering, the current one answers once with the latest handlers, and no poll
// runs on afterwards.
TEST_F(WebBrowserImageProviderMovie, AReplacedPollStopsWithoutAnswering) {
    ClockPlayer* player = nullptr;
    ScriptRunOptions options;
    options.makePlayer = [&player] {
        auto made = std::make_unique<ClockPlayer>();
        player = made.get();
        return std::unique_ptr<CorePlayer>(std::move(made));
    };
    const auto poll = [&](PlayerZvmCore* core) {
        player->now += 500;
        if (IntervalMgr* intervals = core->player()->intervals) intervals->DoIntervals();
    };
    options.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (BrowserShellDownload().running > 0 && std::chrono::steady_clock::now() < deadline)
            ASSERT_TRUE(m_loop.RunOnce(100ms));
        ASSERT_EQ(BrowserShellDownload().running, 0);
        ASSERT_TRUE(BrowserShellDownload().complete);
        for (int i = 0; i < 4; ++i) poll(core);
    };
    ScriptRun run = RunPrograms({R"(
import zorvel.QuenthAddin.WebBrowserImageProvider;
for (var i: int = 0; i < 2; ++i) {
    var which: String = i == 0 ? "first" : "second";
    trace(WebBrowserImageProvider.downloadComponents(null, function (n: String, v: Object): void { trace("error", n, v); },
        null, which, "http://127.0.0.1:1/reduvurazedurad.zip"));
}
)"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"true", "true", "error CefUnknownFailure second"}));
}

}  // namespace
