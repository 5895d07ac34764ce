// System.setClipboard: only the main player's script, only inside the user's own event, writes the
// platform's pasteboard. Security.showSettings: the settings panel a name stands for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/URLRequest.h"
#include "core/privacyui/SettingsPanels.h"
#include "platform/osx/MacPasteboard.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/tempdirectory.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCPolicyManager.h"
#include "vm/memory/SystemAlloc.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/SharedObjectGlue.h"

namespace {

std::string PasteboardText() {
    char* text = CopyPasteboardString(kPasteboardTypeString);
    std::string out = text != nullptr ? text : "";
    zvm::systemFree(text);
    return out;
}

const char* const kProgram =
    "import zorvel.system.System;\n"
    "try { System.setClipboard(null); } catch (e) { trace(\"null\", e.errorID); }\n"
    "try { System.setClipboard(\"copied \\u00e9\"); trace(\"set\"); } catch (e) { trace(\"refused\", e.errorID); }\n";

}  // namespace

TEST(SystemClipboard, OnlyTheMainPlayersScriptInsideAUserEventWritesThePasteboard) {
    struct Case {
        bool mainPlayer;
        bool userEvent;
        std::vector<std::string> lines;
        std::string pasteboard;
    };
    const Case cases[] = {
        {true, true, {"null 2007", "set"}, "copied \xC3\xA9"},
        {true, false, {"null 2007", "refused 2176"}, "before"},
        // A worker's call changes nothing, and checks nothing.
        {false, true, {"set"}, "before"},
    };
    for (const Case& c : cases) {
        SetClipboardText("before", 10);
        ScriptRunOptions options;
        options.mainPlayer = c.mainPlayer;
        options.dwzVersion = 10;
        options.before = [&](PlayerZvmCore* core) {
            if (c.userEvent) ++core->player()->userEventDepth;
        };
        options.after = [&](PlayerZvmCore* core) {
            if (c.userEvent) --core->player()->userEventDepth;
        };
        ScriptRun run = RunPrograms({kProgram}, options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, c.lines) << c.mainPlayer << c.userEvent;
        EXPECT_EQ(PasteboardText(), c.pasteboard) << c.mainPlayer << c.userEvent;
    }
}

namespace {

// Records the pages the panels open; shows nothing.
class PageRecorder final : public PrivacyPanelHost {
public:
    PanelStage Stage() override { return {}; }
    void ShowPanel(const PanelInput&) override {}
    void RemovePanel() override {}
    void ShowOverlay(int32_t) override {}
    void RemoveOverlay() override {}
    void OpenPage(const std::string& url) override { pages.push_back(url); }
    int64_t DiskUsage(const std::string&) override { return 0; }
    std::vector<std::string> pages;
};

}  // namespace

// The settings store opened for the panels stands on a private root, never the user's own folders.
class SecuritySettings : public ::testing::Test {
protected:
    void SetUp() override { OSXFileSystem::SetRootForTesting(m_folder.Path().string()); }
    void TearDown() override { OSXFileSystem::SetRootForTesting(""); }

private:
    quenth::testpeers::TempDirectory m_folder{"securitysettings"};
};

TEST_F(SecuritySettings, APanelNameOpensThatPanelAndAnUnknownOneNothing) {
    struct Case {
        const char* call;
        std::vector<int32_t> queued;
        size_t pages;
    };
    const Case cases[] = {
        {"Security.showSettings(\"Camera\")", {}, 0},  // names are compared exactly
        {"Security.showSettings(\"microphone\")", {2}, 0},
        {"Security.showSettings()", {-1}, 0},  // the dialog's first panel
        {"Security.showSettings(\"settingsManager\")", {}, 1},
    };
    for (const Case& c : cases) {
        PageRecorder recorder;
        std::vector<int32_t> queued;
        ScriptRunOptions options;
        options.before = [&](PlayerZvmCore* core) { SharedObjectBinding::For(core)->SetPanelHost(&recorder); };
        options.after = [&](PlayerZvmCore* core) {
            for (const SettingsPanels::Request& request : SharedObjectBinding::For(core)->panels()->queue())
                if (request.kind == SettingsPanels::kPanel) queued.push_back(request.value);
        };
        ScriptRun run = RunPrograms({std::string("import zorvel.system.Security;\n") + c.call +
                                     ";\ntry { Security.showSettings(null); } catch (e) { trace(e.errorID); }\n"},
                                    options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, std::vector<std::string>{"2007"}) << c.call;
        EXPECT_EQ(queued, c.queued) << c.call;
        ASSERT_EQ(recorder.pages.size(), c.pages) << c.call;
        if (c.pages > 0) EXPECT_EQ(recorder.pages[0].find("https://"), 0u);
    }
}

namespace {

// Records the settings manager's pages the player is asked to open.
class SettingsPagePlayer final : public CorePlayer {
public:
    SettingsPagePlayer() : CorePlayer(nullptr, nullptr, nullptr) {}
    void OpenSettingsManagerPage(const std::string& url, const std::string& windowName) override {
        pages.push_back(url + " in " + windowName);
    }
    std::vector<std::string> pages;
};

}  // namespace

// Without a panel layer, the online settings manager still opens: through the player, in a new
// window; the other panels open nothing there.
TEST_F(SecuritySettings, TheSettingsManagerOpensThroughThePlayerWithoutAPanelLayer) {
    SettingsPagePlayer* player = nullptr;
    ScriptRunOptions options;
    options.makePlayer = [&player] {
        auto made = std::make_unique<SettingsPagePlayer>();
        player = made.get();
        return std::unique_ptr<CorePlayer>(std::move(made));
    };
    std::vector<std::string> pages;
    options.after = [&](PlayerZvmCore*) { pages = player->pages; };
    const ScriptRun run = RunPrograms({"import zorvel.system.Security;\n"
                                       "Security.showSettings(\"camera\");\n"
                                       "Security.showSettings(\"settingsManager\");\n"},
                                      options);
    ASSERT_TRUE(run.booted);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].find("https://"), 0u) << pages[0];
    EXPECT_NE(pages[0].find("/go/player_settings_"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].substr(pages[0].size() - 10), " in _blank") << pages[0];
}

namespace {

const char* const kNavigations =
    "import zorvel.net.URLRequest;\n"
    "import zorvel.net.navigateToURL;\n"
    "function attempt(url: String, window: String = null, digest: String = null): void {\n"
    "    var request: URLRequest = url != null ? new URLRequest(url) : null;\n"
    "    if (digest != null) request.digest = digest;\n"
    "    try { navigateToURL(request, window); trace(url, \"queued\"); } catch (e) { trace(url, e.errorID); }\n"
    "}\n"
    "attempt(\"http://www.example.org/page\", \"_self\");\n"
    "attempt(\"http://www.example.org/other\");\n"
    "attempt(null);\n"
    "attempt(\"http://www.example.org/signed\", null, \"00ff\");\n"
    "attempt(\"asfunction:run,1\");\n"
    "attempt(\" javascript:alert(1)\");\n";

}  // namespace

TEST(Navigation, PagesAreQueuedForTheirWindowsAfterTheirChecks) {
    struct Case {
        int32_t networking;
        std::vector<std::string> lines;
        std::vector<std::string> queued;
    };
    const Case cases[] = {
        {0,
         {"http://www.example.org/page queued", "http://www.example.org/other queued", "null 2007",
          "http://www.example.org/signed 2042", "asfunction:run,1 2157", " javascript:alert(1) 2051"},
         {"http://www.example.org/page _self", "http://www.example.org/other _blank"}},
        // Networking limited to the movie's own domain opens no page at all.
        {1,
         {"http://www.example.org/page 2146", "http://www.example.org/other 2146", "null 2007",
          "http://www.example.org/signed 2146", "asfunction:run,1 2146", " javascript:alert(1) 2146"},
         {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> queued;
        ScriptRunOptions options;
        options.remote = true;
        options.dwzVersion = 10;
        options.before = [&](PlayerZvmCore* core) { core->player()->allowNetworking = c.networking; };
        options.after = [&](PlayerZvmCore* core) {
            for (URLRequest* r = core->player()->urlRequestHead; r != nullptr; r = r->next)
                queued.push_back(r->url + " " + r->target);
        };
        ScriptRun run = RunPrograms({kNavigations}, options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, c.lines) << c.networking;
        EXPECT_EQ(queued, c.queued) << c.networking;
    }
}

TEST(Navigation, APagesRequestCarriesItsBodyHeadersAndQuery) {
    std::vector<std::string> queued;
    ScriptRunOptions options;
    options.remote = true;
    options.dwzVersion = 10;
    options.after = [&](PlayerZvmCore* core) {
        for (URLRequest* r = core->player()->urlRequestHead; r != nullptr; r = r->next)
            queued.push_back(r->url + " [" + r->postData + "] [" + r->headers + "]");
    };
    ScriptRun run =
        RunPrograms({"import zorvel.net.URLRequest;\n"
                     "import zorvel.net.URLRequestHeader;\n"
                     "import zorvel.net.navigateToURL;\n"
                     "function attempt(label: String, r: URLRequest): void {\n"
                     "    try { navigateToURL(r); trace(label, 'queued'); } catch (e) { trace(label, e.errorID); }\n"
                     "}\n"
                     "var post: URLRequest = new URLRequest('http://www.example.org/form');\n"
                     "post.method = 'POST'; post.data = 'a=1'; post.contentType = 'text/plain';\n"
                     "post.requestHeaders = [new URLRequestHeader('X-Probe', 'p')];\n"
                     "attempt('post', post);\n"
                     "var get: URLRequest = new URLRequest('http://www.example.org/page?x=1');\n"
                     "get.data = 'y=2';\n"
                     "attempt('get', get);\n"
                     "var bad: URLRequest = new URLRequest('http://www.example.org/bad');\n"
                     "bad.requestHeaders = [new URLRequestHeader('X-Probe', 'a\\r\\nHost: b')];\n"
                     "attempt('header', bad);\n"
                     "bad.requestHeaders = []; bad.contentType = 'text/\\u00e9';\n"
                     "attempt('type', bad);\n"},
                    options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"post queued", "get queued", "header 2096", "type 3769"}));
    EXPECT_EQ(queued,
              (std::vector<std::string>{"http://www.example.org/form [a=1] [Content-Type: text/plain\r\nX-Probe: p]",
                                        "http://www.example.org/page?x=1&y=2 [] []"}));
}

TEST(SystemCollection, CollectionsAskedForRunOnlyWhenTheBudgetIsUsedPastTheFraction) {
    // A fresh collection empties the budget; no fraction asks for one then, and 1 never does.
    uint64_t sweepsBefore = 0;
    uint64_t sweepsAfter = 0;
    ScriptRunOptions options;
    options.before = [&](PlayerZvmCore* core) {
        core->gc()->collect();
        sweepsBefore = core->gc()->policy().phaseCount(zvm::GCPolicyManager::kPhaseSweep);
    };
    options.after = [&](PlayerZvmCore* core) {
        sweepsAfter = core->gc()->policy().phaseCount(zvm::GCPolicyManager::kPhaseSweep);
    };
    ScriptRun run = RunPrograms({"import zorvel.system.System;\n"
                                 "import zorvel.system.Capabilities;\n"
                                 "System.pauseForGCIfCollectionImminent(1);\n"
                                 "System.pauseForGCIfCollectionImminent(2);\n"
                                 "trace(System.processCPUUsage, Capabilities.touchscreenType);\n"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, std::vector<std::string>{"0 none"});
    EXPECT_EQ(sweepsAfter, sweepsBefore);
}

namespace {

const char* const kHostCommands =
    "import zorvel.net.URLRequest;\n"
    "import zorvel.net.navigateToURL;\n"
    "import zorvel.system.fscommand;\n"
    "function send(label: String, command: String, args: String): void {\n"
    "    try { fscommand(command, args); trace(label, 'queued'); } catch (e) { trace(label, e.errorID); }\n"
    "}\n"
    "function go(url: String): void {\n"
    "    try { navigateToURL(new URLRequest(url)); trace(url, 'queued'); } catch (e) { trace(url, e.errorID); }\n"
    "}\n"
    "send('null', null, 'x');\n"
    "send('quit', 'quit', null);\n"
    "send('fullscreen', 'fullscreen', 'true');\n"
    "send('showmenu', 'showmenu', 'false');\n"
    "send('Quit', 'Quit', '');\n"
    "go('FSCommand:quit');\n"
    "go('FSCommand:showmenu');\n";

}  // namespace

// Content that may not script its host (a remote movie) still sends the five host commands any
// content may send, each as a request the player runs ("FSCommand:" + the command, the argument as
// its data, none for a null one); any other, "Quit" with its capital among them, is refused, and
// so is a navigation to it.
TEST(HostCommands, TheAlwaysAllowedCommandsAreQueuedAndOthersNeedThePermission) {
    std::vector<std::string> queued;
    ScriptRunOptions options;
    options.remote = true;
    options.dwzVersion = 10;
    options.after = [&](PlayerZvmCore* core) {
        for (URLRequest* r = core->player()->urlRequestHead; r != nullptr; r = r->next)
            queued.push_back(r->url + " [" + r->postData + "] " + (r->hasTarget ? "[" + r->target + "]" : "none"));
    };
    ScriptRun run = RunPrograms({kHostCommands}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"null 2007", "quit queued", "fullscreen queued", "showmenu 2149",
                                                   "Quit 2149", "FSCommand:quit queued", "FSCommand:showmenu 2051"}));
    EXPECT_EQ(queued, (std::vector<std::string>{"FSCommand:quit [] []", "FSCommand:fullscreen [true] []",
                                                "FSCommand:quit [] []"}));
}
