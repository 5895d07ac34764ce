// MovieClipLoader loads against nginx on a free loopback port: the player's movie load runner
// fetches the movie into a level or a clip's place and the loader's listeners hear the load start,
// progress, complete and initialise, or fail with the code script is given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LoadedMovies.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace loadedmovies;
using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

struct Server {
    Server() : www("legacy-clip-loads-www"), nginx("nginx-legacy-clip-loads", www.Path()) {}
    quenth::testpeers::TempDirectory www;
    quenth::testpeers::NginxFolderServer nginx;
};

// A loader "mcl" whose listener "l" traces every callback with its arguments, the target first.
std::string TracingLoader() {
    const auto handler = [](const std::string& event, std::initializer_list<std::string> params) {
        std::string body = Str(event);
        for (const std::string& p : params) body += Str(" ") + "add2\n" + Get(p) + "add2\n";
        return SetMember("l", event, Function(event + "End", {"target", "a", "b"}, Trace(body)));
    };
    return Var("mcl", New("MovieClipLoader")) + Var("l", New("Object")) + handler("onLoadStart", {"target"}) +
           handler("onLoadProgress", {"target", "a", "b"}) + handler("onLoadComplete", {"target", "a"}) +
           handler("onLoadInit", {"target"}) + handler("onLoadError", {"target", "a", "b"}) +
           CallMethod("mcl", "addListener", {Get("l")}) + "pop\n";
}

// Progress lines vary with how the bytes arrive: each must grow, and only the last one is kept.
Lines LastProgressOnly(const Lines& lines) {
    Lines out;
    double before = -1;
    for (const std::string& line : lines) {
        if (line.rfind("onLoadProgress", 0) == 0) {
            const double loaded = std::stod(line.substr(line.rfind(' ', line.rfind(' ') - 1) + 1));
            EXPECT_GT(loaded, before) << line;
            before = loaded;
            if (!out.empty() && out.back().rfind("onLoadProgress", 0) == 0) out.pop_back();
        }
        out.push_back(line);
    }
    return out;
}

TEST(ClipLoaderHttpTest, LoadsIntoALevelAndAClipAreFollowedToTheirInit) {
    Server server;
    const std::vector<uint8_t> level = LoadedMovie("level", kRed, kLevelBoxAt, kLevelBoxAt);
    const std::vector<uint8_t> clip = LoadedMovie("clip", kBlue, 0, 0);
    Write(server.www.Path() / "level.dwz", level);
    Write(server.www.Path() / "clip.dwz", clip);
    QUENTH_START_PEER(server.nginx.Start());
    Stage s(server.nginx.url("/root.dwz"), RootMovie(""));
    const std::string levelSize = std::to_string(level.size()), clipSize = std::to_string(clip.size());

    EXPECT_THAT(
        s.Run(TracingLoader() + Trace(CallMethod("mcl", "loadClip", {Str(server.nginx.url("/level.dwz")), Num(1)}))),
        ElementsAre("true"));
    // The level is not there until its movie is: the callbacks before get undefined.
    EXPECT_THAT(LastProgressOnly(s.Loads()),
                ElementsAre("onLoadStart undefined", "onLoadProgress undefined " + levelSize + " " + levelSize,
                            "onLoadComplete _level1 200", "level 0 undefined outer _level1", "onLoadInit _level1"));
    const int32_t levelBox = kLevelBoxAt + kBoxPixels / 2;
    EXPECT_EQ(s.player.PixelAt(levelBox, levelBox), kRed & 0xFFFFFFu);

    // A clip named by its reference; relative URLs are the root movie's.
    EXPECT_THAT(s.Run(Trace(CallMethod("mcl", "loadClip", {Str("clip.dwz"), Get("holder")}))), ElementsAre("true"));
    EXPECT_THAT(LastProgressOnly(s.Loads()),
                ElementsAre("onLoadStart _level0.holder", "onLoadProgress _level0.holder " + clipSize + " " + clipSize,
                            "onLoadComplete _level0.holder 200", "clip 0 outer outer /holder",
                            "onLoadInit _level0.holder"));
    const int32_t clipBox = kHolderAt + kBoxPixels / 2;
    EXPECT_EQ(s.player.PixelAt(clipBox, clipBox), kBlue & 0xFFFFFFu);
    // What arrived is what getProgress reports.
    EXPECT_THAT(s.Run(Var("p", CallMethod("mcl", "getProgress", {Get("holder")})) +
                      Trace(Get("p.bytesLoaded") + Str("/") + "add2\n" + Get("p.bytesTotal") + "add2\n")),
                ElementsAre(clipSize + "/" + clipSize));

    // unloadClip empties the clip; the load runner unloads it without callbacks.
    EXPECT_THAT(s.Run(Trace(CallMethod("mcl", "unloadClip", {Str("holder")}))), ElementsAre("true"));
    EXPECT_THAT(s.Loads(), ElementsAre("clip unloaded"));
    EXPECT_EQ(s.player.PixelAt(clipBox, clipBox), kBackground);
}

TEST(ClipLoaderHttpTest, FailedLoadsGiveTheirErrorCodesAndLeaveTheTarget) {
    Server server;
    std::ofstream(server.www.Path() / "page.html") << "<html>not a movie</html>";
    QUENTH_START_PEER(server.nginx.Start());
    struct Case {
        const char* name;
        std::string url;
        Lines heard;
    };
    const Case cases[] = {
        // No content: the load never started.
        {"missing file", server.nginx.url("/missing.dwz"), {"onLoadError _level0.holder URLNotFound 404"}},
        // Started and arrived, but it is no movie.
        {"not a movie",
         server.nginx.url("/page.html"),
         {"onLoadStart _level0.holder", "onLoadProgress _level0.holder 24 24",
          "onLoadError _level0.holder LoadNeverCompleted 200"}},
        // The player's own request check refuses another origin's content.
        {"another origin", "http://localhost:1/m.dwz", {"onLoadError _level0.holder IllegalRequest 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s(server.nginx.url("/root.dwz"), RootMovie(""));
        EXPECT_THAT(s.Run(TracingLoader() + Trace(CallMethod("mcl", "loadClip", {Str(c.url), Str("holder")}))),
                    ElementsAre("true"));
        EXPECT_EQ(LastProgressOnly(s.Loads()), c.heard);
        EXPECT_EQ(s.Clip("holder")->RootObject()->m_character->id, kHolderId);
    }
}

}  // namespace
