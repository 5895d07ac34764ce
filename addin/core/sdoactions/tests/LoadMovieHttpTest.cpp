// Legacy movie loads against nginx on a free loopback port: a root movie loads a second movie
// into level 1 and a third into the place of its clip; both run their frames and draw, and the
// empty-URL requests unload them with their unload events. A movie of another origin (the same
// server by another host name) runs in its own security context. Bad URLs and damaged movies
// fail without a crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LoadedMovies.h"
#include "PlayerTraceLines.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityDomain.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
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
    explicit Server(std::string serverLines = {})
        : www("legacy-movie-loads-www"), nginx("nginx-legacy-movie-loads", www.Path(), std::move(serverLines)) {}
    quenth::testpeers::TempDirectory www;
    quenth::testpeers::NginxFolderServer nginx;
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
         "could not be read"},
        {"another scheme", server.nginx.url("/root.dwz"), "https://127.0.0.1:" + std::to_string(closed) + "/m.dwz",
         "could not be read"},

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

// Registers a class for the export name "sym" whose constructor traces the text and the clip's name.
std::string RegisterClass(const std::string& label, const std::string& traced) {
    const std::string ctor = Trace(Str(traced) + Get("this._name") + "add2\n");
    return Var(label, Function(label + "End", {}, ctor)) +
           CallMethod("Object", "registerClass", {Str("sym"), Get(label)}) + "pop\n";
}

// A guest movie of another origin (the same server by another host name): its exported symbol
// "sym" gets the guest's own class (the root registers one too) and a clip of it is placed as
// "a"; frame 0 reads and writes the root's variables by member, by path and through with,
// defines a probe for the root to call, tries to replace level 0, loads variables of its own
// origin into its level and grants the root's host.
std::vector<uint8_t> GuestMovie(const std::string& replaceWith, const std::string& ownData) {
    constexpr uint16_t kSymbol = 3;
    DwzWriter movie(8, SRECT{0, kStagePixels * kTwips, 0, kStagePixels * kTwips}, 12 << 8);
    DwzWriter symbol(8, SRECT{}, 0);
    symbol.ShowFrame();
    movie.DefineSprite(kSymbol, symbol);
    movie.ExportAssets({{kSymbol, "sym"}});
    movie.DoInitAction(kSymbol, Assemble(RegisterClass("GuestClass", "guest class ")));
    const std::string name = "a";
    movie.PlaceObject2(1, kSymbol, nullptr, nullptr, &name);
    const std::string reads = Str("guest ") + Get("_level0.marker") + "add2\n" + Str(" ") + "add2\n" +
                              Str("_level0:marker") + "getVariable\nadd2\n" + Str(" ") + "add2\n" +
                              Get("_global.owner") + "add2\n";
    const std::string probe = Function("probeEnd", {},
                                       Trace(Str("probe ") + Get("_level0.marker") + "add2\n" + Str(" ") + "add2\n" +
                                             Get("_global.owner") + "add2\n") +
                                           SetMember("_level0", "written", Str("by guest")));
    const std::string readWith = Get("_level0") + "with withEnd\n" + Trace(Get("marker")) + "withEnd:\n";
    movie.DoAction(Assemble(Trace(reads) + readWith + SetMember("_level0", "marker", Str("guest")) +
                            Var("_level0:marker", Str("guest")) + SetMember("this", "probe", probe) +
                            LoadInto(replaceWith, "_level0", false) + Str(ownData) + Str("_level1") + "getURL2 128\n" +
                            Trace(CallMethod("System.security", "allowDomain", {Str("127.0.0.1")}))));
    movie.ShowFrame();
    return movie.Finish(true);
}

TEST(LoadMovieHttpTest, AMovieOfAnotherOriginRunsInItsOwnContextAndReachesTheRootOnlyWhenGranted) {
    Server server;
    Write(server.www.Path() / "level.dwz", LoadedMovie("level", kRed, kLevelBoxAt, kLevelBoxAt));
    QUENTH_START_PEER(server.nginx.Start());
    const std::string root = server.nginx.url("/root.dwz");
    ASSERT_EQ(root.rfind("http://127.0.0.1:", 0), 0u) << root;
    const std::string guestOrigin = "http://localhost" + root.substr(std::string("http://127.0.0.1").size());
    const std::string guestUrl = guestOrigin.substr(0, guestOrigin.rfind('/')) + "/guest.dwz";
    const std::string guestData = guestOrigin.substr(0, guestOrigin.rfind('/')) + "/vars.txt";
    Write(server.www.Path() / "guest.dwz", GuestMovie(server.nginx.url("/level.dwz"), guestData));
    std::ofstream(server.www.Path() / "vars.txt") << "from=guest";
    PlayerTraceLines requests;
    // A local file is no movie for network content, whatever its origin rule.
    const std::string localFile = "file://" + (server.www.Path() / "level.dwz").string();
    Stage s(root, RootMovie(SetMember("_global", "owner", Str("root")) + RegisterClass("RootClass", "root class ") +
                            LoadInto(guestUrl, "_level1", false) + LoadInto(guestUrl, "holder", true) +
                            LoadInto(localFile, "_level3", false)));

    // The guest ran in both places, in its own domain (its own global object and classes), and
    // read nothing of the root's (level 0 is no value for it, so its with block on level 0 is
    // skipped); its writes and its replacement of level 0 were refused. (The two loads may finish
    // in one step or in two.)
    EXPECT_THAT(s.Loads(), UnorderedElementsAre("guest class a", "guest undefined undefined undefined", "true",
                                                "guest class a", "guest undefined undefined undefined", "true"));
    s.player.RunLoads();
    ASSERT_NE(s.player.FindLevel(1), nullptr);
    EXPECT_EQ(std::string(s.player.FindLevel(1)->URL()), guestUrl);
    EXPECT_EQ(std::string(s.player.RootMovie()->URL()), root);
    EXPECT_EQ(s.player.FindLevel(3), nullptr);
    // Its data load into its own level is checked in its own name: the data is of its own origin.
    EXPECT_TRUE(requests.Has("DoSingleURLRequest to " + guestData));
    SecurityContext* rootContext = s.player.MovieSecurityContext(s.player.RootMovie());
    SecurityContext* guestContext = s.player.MovieSecurityContext(s.player.FindLevel(1));
    ASSERT_TRUE(rootContext != nullptr && guestContext != nullptr);
    EXPECT_NE(rootContext->GetEffectiveDomain(), guestContext->GetEffectiveDomain());
    EXPECT_NE(rootContext->GetGlobalObject(), guestContext->GetGlobalObject());
    EXPECT_EQ(s.Run(Trace(Get("marker")) + Trace(Get("_global.owner"))), (Lines{"outer", "root"}));

    // The guest granted the root's host: the root calls its probe, which runs in the guest's
    // context and still may not read the root until the root grants the guest's host.
    const std::string callProbe = CallMethod("_level1", "probe", {}) + "pop\n";
    EXPECT_EQ(s.Run(callProbe + Trace(Get("written"))), (Lines{"probe undefined undefined", "undefined"}));
    EXPECT_EQ(s.Run(Trace(CallMethod("System.security", "allowDomain", {Str("localhost")})) + callProbe +
                    Trace(Get("written")) + Trace(Get("_global.owner"))),
              (Lines{"true", "probe outer undefined", "by guest", "root"}));
    // The clip's copy is reached the same way.
    EXPECT_EQ(s.Run(CallMethod("holder", "probe", {}) + "pop\n"), (Lines{"probe outer undefined"}));
}

// Code of a movie of another origin loaded into a clip's place may not script the movie around
// it: its _root and "/" are its own root clip. A movie of the root's own origin answers to the
// root around it.
TEST(LoadMovieHttpTest, TheRootOfAMovieInAnotherDomainsClipIsItsOwn) {
    Server server;
    const std::string rootOf = Trace(Str("root ") + Get("_root") + Get("this") + "equals2\nadd2\n" + Str(" ") +
                                     "add2\n" + Str("/") + Num(11) + "getProperty\nadd2\n");
    for (const char* name : {"guest.dwz", "same.dwz"}) {
        DwzWriter movie(8, SRECT{0, kStagePixels * kTwips, 0, kStagePixels * kTwips}, 12 << 8);
        movie.DoAction(Assemble(rootOf));
        movie.ShowFrame();
        Write(server.www.Path() / name, movie.Finish(false));
    }
    QUENTH_START_PEER(server.nginx.Start());
    const std::string root = server.nginx.url("/root.dwz");
    ASSERT_EQ(root.rfind("http://127.0.0.1:", 0), 0u) << root;
    const std::string guestUrl = "http://localhost" + server.nginx.url("/guest.dwz").substr(16);
    // To its own code its root's path is "/", as that root is its _root.
    Stage guest(root, RootMovie(LoadInto(guestUrl, "holder", true)));
    EXPECT_THAT(guest.Loads(), ElementsAre("root true /"));
    Stage same(root, RootMovie(LoadInto(server.nginx.url("/same.dwz"), "holder", true)));
    EXPECT_THAT(same.Loads(), ElementsAre("root false /"));
}

// A movie a redirect brought is its final server's: it runs in that origin's context and reads
// its own URL whole. A root old enough to script clips of any origin still learns only the host a
// redirect of another origin led to; one within its own origin hides nothing.
TEST(LoadMovieHttpTest, ARedirectedMovieIsItsServersAndHidesItsUrlFromOthers) {
    constexpr uint8_t kOpenVersion = 5;  // content that knew no domains
    Server server("    location = /away.dwz { return 302 http://localhost:$server_port/guest.dwz?key=secret; }\n"
                  "    location = /here.dwz { return 302 http://127.0.0.1:$server_port/level.dwz?key=own; }\n");
    for (const char* name : {"guest.dwz", "level.dwz"}) {
        DwzWriter movie(8, SRECT{0, kStagePixels * kTwips, 0, kStagePixels * kTwips}, 12 << 8);
        movie.DoAction(Assemble(TraceJoined("own ", Get("_url"))));
        movie.ShowFrame();
        Write(server.www.Path() / name, movie.Finish(false));
    }
    QUENTH_START_PEER(server.nginx.Start());
    const std::string root = server.nginx.url("/root.dwz");
    ASSERT_EQ(root.rfind("http://127.0.0.1:", 0), 0u) << root;
    const std::string port = root.substr(std::string("http://127.0.0.1:").size(), root.rfind('/') - 17);
    const std::string guestUrl = "http://localhost:" + port + "/guest.dwz?key=secret";
    const std::string ownUrl = "http://127.0.0.1:" + port + "/level.dwz?key=own";
    PlayerTraceLines lines;
    Stage s(root, RootMovie(LoadInto(server.nginx.url("/away.dwz"), "_level1", false) +
                                LoadInto(server.nginx.url("/here.dwz"), "_level2", false),
                            kOpenVersion));
    EXPECT_THAT(s.Loads(), UnorderedElementsAre("own " + guestUrl, "own " + ownUrl));
    ASSERT_NE(s.player.FindLevel(1), nullptr);
    ASSERT_NE(s.player.FindLevel(2), nullptr);
    EXPECT_EQ(std::string(s.player.FindLevel(1)->URL()), guestUrl);
    SecurityContext* rootContext = s.player.MovieSecurityContext(s.player.RootMovie());
    SecurityContext* guestContext = s.player.MovieSecurityContext(s.player.FindLevel(1));
    ASSERT_TRUE(rootContext != nullptr && guestContext != nullptr);
    EXPECT_NE(rootContext->GetEffectiveDomain(), guestContext->GetEffectiveDomain());
    EXPECT_EQ(
        s.Run(Trace(Str("_level1") + Num(15) + "getProperty\n") + Trace(Str("_level2") + Num(15) + "getProperty\n")),
        (Lines{"http://localhost:" + port + "/", ownUrl}));
    EXPECT_TRUE(
        lines.Has("[security] _url of a redirected movie shown as its host root http://localhost:" + port + "/"));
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
