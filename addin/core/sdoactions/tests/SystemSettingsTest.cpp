// The legacy system object's settings natives: which panel the settings dialog opens, the root
// movie's exactSettings and its lock, the panel movies' flags and the help page they open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/URLRequest.h"

namespace {

using namespace legacycode;
using Lines = std::vector<std::string>;

// Globals whose flags the test reads; no platform starts.
struct QuietGlobals : CoreGlobals {
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

// A player that writes down the settings panels it was asked to show.
struct SettingsPlayer : ActionPlayer {
    explicit SettingsPlayer(CoreGlobals* globals) : ActionPlayer(globals) {}
    void ShowSettingsPane(int32_t panel, const char* /*language*/) override { panels.push_back(panel); }
    std::vector<int32_t> panels;
};

struct SettingsMovie {
    SettingsMovie() {
        player.Interpreter().SetTraceSink(&ActionRun::Sink, &trace);
        player.MovieContext().url = "http://www.example.com/movie.dwz";
        player.MovieContext().movieVersion = 8;
    }
    Lines Run(const std::string& source) {
        std::vector<uint8_t> code = Assemble(source);
        trace.lines.clear();
        player.Interpreter().DoActions(code.data(), static_cast<int32_t>(code.size()), 8, player.RootMovie());
        return trace.lines;
    }
    TestHeap heap;
    QuietGlobals globals;
    SettingsPlayer player{&globals};
    ActionRun trace;
};

std::string Settings(std::initializer_list<std::string> args) { return CallMethod("System", "showSettings", args); }
std::string SystemNative(int32_t method, std::initializer_list<std::string> args) {
    return Args(args) + Call("ASnative", {Num(2107), Num(method)}) + Str("") + "callMethod\npop\n";
}

TEST(SystemSettingsTest, ShowSettingsOpensTheDialogsPanelsButNoOverlays) {
    SettingsMovie movie;
    // Overlay numbers and asking again for devices no one refused show nothing and answer false.
    EXPECT_EQ(movie.Run(Settings({}) + "pop\n" + Settings({Num(2)}) + "pop\n" + Settings({Num(13)}) + "pop\n" +
                        Settings({Num(-5)}) + "pop\n" + Trace(Settings({Num(7)})) + Trace(Settings({Num(-2)})) +
                        Settings({Num(4)}) + "pop\n"),
              (Lines{"false", "false"}));
    EXPECT_EQ(movie.player.panels, (std::vector<int32_t>{-1, 2, -1, -1, 4}));
}

TEST(SystemSettingsTest, ExactSettingsAreTheRootMoviesUntilLocked) {
    SettingsMovie movie;
    const std::string setAndRead =
        SetMember("System", "exactSettings", Bool(false)) + Trace(Get("System.exactSettings")) +
        SetMember("System", "exactSettings", Bool(true)) + Trace(Get("System.exactSettings"));
    EXPECT_EQ(movie.Run(setAndRead), (Lines{"false", "true"}));
    EXPECT_TRUE(movie.player.MovieContext().GetExactSettings());
    // Once the settings were looked up with the value, it stays.
    movie.player.MovieContext().LockExactSettings();
    EXPECT_EQ(movie.Run(SetMember("System", "exactSettings", Bool(false)) + Trace(Get("System.exactSettings"))),
              (Lines{"true"}));
}

TEST(SystemSettingsTest, PanelMoviesSetTheGlobalsFlagsAndOpenHelpPages) {
    SettingsMovie movie;
    movie.Run(SystemNative(5, {Str("skippedRightMouseDown")}) +
              SystemNative(5, {Str("setAppShareFocused"), Bool(true)}) +
              SystemNative(99, {Str("camera&x=1"), Str("fr")}));
    EXPECT_TRUE(movie.globals.skippedRightMouseDown);
    EXPECT_TRUE(movie.globals.appShareFocused);
    movie.Run(SystemNative(5, {Str("setAppShareFocused"), Bool(false)}));
    EXPECT_FALSE(movie.globals.appShareFocused);
    // A new window from the player's own context; the panel's text stays one value of the query.
    ASSERT_NE(movie.player.urlRequestHead, nullptr);
    EXPECT_EQ(movie.player.urlRequestHead->url,
              "http://settings.pemrik.com/bin/zorvelhelp.cgi?panel=camera%26x%3D1&lang=fr");
    EXPECT_EQ(movie.player.urlRequestHead->target, "_blank");
    EXPECT_EQ(movie.player.urlRequestHead->requestorContext, movie.player.SecurityContexts().GetBuiltInContext());
    movie.player.DoURLRequests(1);
}

}  // namespace
