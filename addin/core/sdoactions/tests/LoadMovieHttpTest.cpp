// Legacy movie loads against nginx on a free loopback port: a root movie loads a second movie
// into level 1 and a third into the place of its clip; both run their frames and draw, and the
// empty-URL requests unload them with their unload events. Bad URLs and damaged movies fail
// without a crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "LoadedMovies.h"
#include "platform/PlayerTrace.h"
#include "testpeers/loopbackports.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace loadedmovies;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Lines = std::vector<std::string>;

struct Server {
    Server() : www("legacy-movie-loads-www"), nginx("nginx-legacy-movie-loads", www.Path()) {}
    quenth::testpeers::TempDirectory www;
    quenth::testpeers::NginxFolderServer nginx;
};

// The player's own trace lines (not script traces) while it lives.
struct PlayerTraceLines {
    PlayerTraceLines() {
        SetPlayerTraceObserver([this](const char* line) {
            std::lock_guard<std::mutex> hold(lock);
            lines.emplace_back(line);
        });
    }
    ~PlayerTraceLines() { SetPlayerTraceObserver(nullptr); }
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::mutex lock;
    Lines lines;
};

TEST(LoadMovieHttpTest, MoviesLoadIntoALevelAndAClipRunTheirFramesDrawAndUnload) {
    Server server;
    Write(server.www.Path() / "level.dwz", LoadedMovie("level", kRed, kLevelBoxAt, kLevelBoxAt));
    Write(server.www.Path() / "clip.dwz", LoadedMovie("clip", kBlue, 0, 0));
    QUENTH_START_PEER(server.nginx.Start());
    // The level's movie by an absolute URL, the clip's by one relative to the root movie.
    Stage s(server.nginx.url("/root.dwz"), RootMovie(LoadInto(server.nginx.url("/level.dwz"), "_level1", false) +
                                                     LoadInto("clip.dwz", "holder", true)));
    const int32_t levelBox = kLevelBoxAt + kBoxPixels / 2, clipBox = kHolderAt + kBoxPixels / 2;
    EXPECT_EQ(s.player.PixelAt(levelBox, levelBox), kBackground);

    // _root of a level is the level; of a movie in a clip's place, the root around it.
    EXPECT_THAT(s.Loads(), UnorderedElementsAre("level 0 undefined outer _level1", "clip 0 outer outer /holder"));
    EXPECT_EQ(s.player.PixelAt(levelBox, levelBox), kRed & 0xFFFFFFu);
    EXPECT_EQ(s.player.PixelAt(clipBox, clipBox), kBlue & 0xFFFFFFu);
    EXPECT_EQ(s.player.PixelAt(kStagePixels / 2, kStagePixels / 2), kBackground);
    EXPECT_THAT(s.Run(Trace(Get("_level1.onUnload") + "typeOf\n") + Trace(Str("_level1") + Num(11) + "getProperty\n")),
                ElementsAre("function", "_level1"));

    // The loaded movies play on with the frame step: the level's own, the clip's with its parent.
    s.trace.lines.clear();
    s.player.RootMovie()->AdvanceFrame();
    s.player.AdvanceLevels();
    s.player.DoActions(0);
    EXPECT_THAT(s.trace.lines, UnorderedElementsAre("level 1", "clip 1"));

    // Empty URLs unload: the level goes, the clip stays without its content.
    s.Run(LoadInto("", "_level1", false) + LoadInto("", "holder", true));
    EXPECT_THAT(s.Loads(), UnorderedElementsAre("level unloaded", "clip unloaded"));
    EXPECT_EQ(s.player.PixelAt(levelBox, levelBox), kBackground);
    EXPECT_EQ(s.player.PixelAt(clipBox, clipBox), kBackground);
    EXPECT_EQ(s.player.FindLevel(1), nullptr);
    EXPECT_THAT(s.Run(Trace(Get("_level1") + "typeOf\n") + Trace(Str("holder") + Num(11) + "getProperty\n")),
                ElementsAre("undefined", "/holder"));
}

TEST(LoadMovieHttpTest, BadUrlsAndContentFailAndLeaveTheTargetAsItWas) {
    Server server;
    std::ofstream(server.www.Path() / "page.html") << "<html>not a movie</html>";
    QUENTH_START_PEER(server.nginx.Start());
    const uint16_t closed = quenth::testpeers::PickFreeLoopbackPort();
    const std::string nothing = "http://127.0.0.1:" + std::to_string(closed);
    struct Case {
        const char* name;
        std::string root;
        std::string url;
        const char* why;
    };
    const Case cases[] = {
        {"missing file", server.nginx.url("/root.dwz"), server.nginx.url("/missing.dwz"), "no content at the URL"},
        {"not a movie", server.nginx.url("/root.dwz"), server.nginx.url("/page.html"), "the content is not a movie"},
        {"nothing listening", nothing + "/root.dwz", nothing + "/m.dwz", "could not be read"},
        {"another origin", server.nginx.url("/root.dwz"), "http://localhost:" + std::to_string(closed) + "/m.dwz",
         "not of the root movie's origin"},
        {"another scheme", server.nginx.url("/root.dwz"), "https://127.0.0.1:" + std::to_string(closed) + "/m.dwz",
         "not of the root movie's origin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerTraceLines lines;
        Stage s(c.root, RootMovie(LoadInto(c.url, "_level2", false) + LoadInto(c.url, "holder", true)));
        EXPECT_THAT(s.Loads(), ElementsAre());
        EXPECT_TRUE(lines.Has("Movie load of " + c.url + " failed: " + c.why));
        EXPECT_FALSE(s.player.abortStatus());
        EXPECT_EQ(s.player.FindLevel(2), nullptr);
        // The clip keeps its own content: still the holder sprite, not a loaded movie.
        SObject* holder = s.player.Interpreter().FindTarget(s.player.RootMovie(), "holder")->RootObject();
        EXPECT_EQ(holder->m_character->id, kHolderId);
    }
}

TEST(LoadMovieHttpTest, ADamagedMovieIsReportedAsCorruptedAndStopsThePlayer) {
    Server server;
    // A compressed movie's signature and length over bytes that do not inflate.
    std::vector<uint8_t> damaged = LoadedMovie("damaged", kRed, 0, 0);
    for (size_t i = 8; i < damaged.size(); ++i) damaged[i] = static_cast<uint8_t>(i * 37);
    Write(server.www.Path() / "damaged.dwz", damaged);
    QUENTH_START_PEER(server.nginx.Start());
    PlayerTraceLines lines;
    Stage s(server.nginx.url("/root.dwz"), RootMovie(LoadInto(server.nginx.url("/damaged.dwz"), "_level1", false)));
    EXPECT_THAT(s.Loads(), ElementsAre());
    EXPECT_TRUE(lines.Has("Warning: corrupted DWZ"));
    EXPECT_TRUE(s.player.abortStatus());
    EXPECT_EQ(s.player.FindLevel(1), nullptr);
}

}  // namespace
