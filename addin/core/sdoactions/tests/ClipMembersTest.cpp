// The MovieClip members that change depths, frames and the clip itself: depths read and swapped,
// removal by depth range and version, hit tests on bounds and shapes, frame navigation,
// duplicates, blend modes, transforms, and a call whose conversion removes the calling clip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"
#include "NativeCalls.h"
#include "TwoDomains.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/splay/DwzTags.h"

namespace {

using namespace NativeCalls;

constexpr uint16_t kBox = 1;
constexpr uint16_t kBoxClip = 2;
constexpr uint16_t kFrames = 3;

// "f" (depth 1) has three frames, the third labelled "third"; "a" (depth 2) at (200, 100) twips
// shows a 400 x 200 twip box.
std::vector<uint8_t> ClipMovie(uint8_t version) {
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSolidBox(kBox, 400, 200, 0xFF996633u);
    DwzWriter boxClip(version, SRECT{}, 0);
    boxClip.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    boxClip.ShowFrame();
    movie.DefineSprite(kBoxClip, boxClip);
    DwzWriter frames(version, SRECT{}, 0);
    frames.DoAction(Assemble("stop\n"));
    frames.ShowFrame();
    frames.ShowFrame();
    frames.FrameLabel("third");
    frames.ShowFrame();
    movie.DefineSprite(kFrames, frames);
    const std::string f = "f", a = "a";
    movie.PlaceObject2(1, kFrames, nullptr, nullptr, &f);
    GeomMatrix at;
    GeomMatrix::SetTranslation(200, 100, &at, nullptr);
    movie.PlaceObject2(2, kBoxClip, &at, nullptr, &a);
    movie.ShowFrame();
    return movie.Finish(false);
}

std::string Empty(const std::string& parent, const std::string& name, int32_t depth) {
    return Method(parent, "createEmptyMovieClip", {"\"" + name + "\"", std::to_string(depth)}) + "pop\n";
}

TEST(ClipMembersTest, DepthsReadSwappedAndScanned) {
    MoviePlay play(ClipMovie(8));
    EXPECT_EQ(play.Run("", Empty("_root", "e", 0) + Empty("_root", "c1", 1) + Empty("_root", "c2", 2) +
                               Empty("e", "k", 5) + Trace(Method("e", "getDepth", {})) +
                               Trace(Method("a", "getDepth", {})) + Trace(Method("c1", "getNextHighestDepth", {})) +
                               Trace(Method("e", "getNextHighestDepth", {})) +
                               Trace(Method("f", "getNextHighestDepth", {})) +
                               Trace(Method("_root", "getNextHighestDepth", {})) +
                               Trace(Method("_root", "getInstanceAtDepth", {"1"}) + "push \"_name\"\ngetMember\n") +
                               Trace(Method("_root", "getInstanceAtDepth", {"7"}) + "typeOf\n")),
              (std::vector<std::string>{"0", "-16382", "0", "6", "0", "3", "c1", "undefined"}));
    struct Case {
        std::string code;
        std::vector<std::string> depths;  // c1, c2
    };
    const Case cases[] = {
        {Method("c1", "swapDepths", {"2"}), {"2", "1"}},
        {Method("c1", "swapDepths", {"\"c2\""}), {"1", "2"}},
        {Method("c1", "swapDepths", {"-20000"}), {"1", "2"}},
        {Method("c1", "swapDepths", {"\"e.k\""}), {"1", "2"}},  // another parent
        {Method("c1", "swapDepths", {"9"}), {"9", "2"}},        // an empty depth
        {Method("c1", "swapDepths", {"1"}), {"1", "2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            play.Run("", c.code + "pop\n" + Trace(Method("c1", "getDepth", {})) + Trace(Method("c2", "getDepth", {}))),
            c.depths)
            << c.code;
    // The display list stays in depth order.
    SObject* root = play.movie().RootObject();
    for (SObject* c = root->m_bottomChild; c != nullptr && c->m_above != nullptr; c = c->m_above)
        EXPECT_LT(c->m_depth, c->m_above->m_depth);
}

// A loader's progress of a clip of the movie's own counts the clip's bytes, as the clip's
// getBytesLoaded and getBytesTotal do; of a main timeline, the movie's.
// The empty clips script makes share one empty sprite, which places nothing: they nest in each
// other with timelines of their own.
TEST(ClipMembersTest, EmptyClipsNestInEmptyClips) {
    MoviePlay play(ClipMovie(8));
    EXPECT_EQ(play.Run("", Empty("_root", "e", 0) + Trace(Method("e", "createEmptyMovieClip", {"\"k\"", "1"})) +
                               Trace(Method("e.k", "createEmptyMovieClip", {"\"j\"", "2"})) +
                               Trace(Method("e.k.j", "getDepth", {}))),
              (std::vector<std::string>{"_level0.e.k", "_level0.e.k.j", "2"}));
}

TEST(ClipMembersTest, LoaderProgressCountsAClipsOwnBytes) {
    MoviePlay play(ClipMovie(8));
    const auto progress = [](const std::string& target) {
        return Set("p", Method("mcl", "getProgress", {"\"" + target + "\""})) +
               Trace("push \"p.bytesLoaded\"\ngetVariable\npush \" \"\nadd2\npush "
                     "\"p.bytesTotal\"\ngetVariable\nadd2\n") +
               Trace(Method(target, "getBytesLoaded", {}) + "push \" \"\nadd2\n" + Method(target, "getBytesTotal", {}) +
                     "add2\n");
    };
    const std::vector<std::string> lines =
        play.Run("", Set("mcl", New("MovieClipLoader", {})) + progress("a") + progress("_level0"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(lines[2], lines[3]);
    EXPECT_NE(lines[0], lines[2]);
    const std::string size = std::to_string(ClipMovie(8).size());
    EXPECT_EQ(lines[2], size + " " + size);
}

// A clip script attaches to a clip layer is a clip layer of the same depth; elsewhere it is none.
TEST(ClipMembersTest, ClipsAttachedToAClipLayerTakeItsClipDepth) {
    constexpr int32_t kLayerClipDepth = 9;
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSolidBox(kBox, 400, 200, 0xFF996633u);
    DwzWriter boxClip(8, SRECT{}, 0);
    boxClip.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    boxClip.ShowFrame();
    movie.DefineSprite(kBoxClip, boxClip);
    movie.DefineSprite(kFrames, boxClip);
    movie.ExportAssets({{kFrames, "box"}});
    DwzPlacement layer;
    layer.depth = 1;
    layer.id = kBoxClip;
    layer.name = "m";
    layer.clipDepth = kLayerClipDepth;
    movie.PlaceObject2(layer);
    movie.ShowFrame();
    MoviePlay play(movie.Finish(false));
    EXPECT_EQ(play.Run("", Empty("m", "e", 1) + Method("m", "attachMovie", {"\"box\"", "\"b\"", "2"}) +
                               "typeOf\ntrace\n" + Empty("_root", "f", 2)),
              std::vector<std::string>{"movieclip"});
    for (const auto& [path, clipDepth] : std::vector<std::pair<std::string, int32_t>>{
             {"m", kLayerClipDepth}, {"m/e", kLayerClipDepth}, {"m/b", kLayerClipDepth}, {"f", 0}}) {
        ASSERT_NE(play.Object(path), nullptr) << path;
        EXPECT_EQ(play.Object(path)->m_clipDepth, clipDepth) << path;
    }
}

TEST(ClipMembersTest, RemovalFollowsTheVersionsDepthRange) {
    for (uint8_t version : {8, 9}) {
        MoviePlay play(ClipMovie(version));
        play.Run("", Empty("_root", "deep", 1048576) + Empty("_root", "low", 3) +
                         Method("deep", "removeMovieClip", {}) + "pop\n" + Method("low", "removeMovieClip", {}) +
                         "pop\n" + Method("a", "removeMovieClip", {}) + "pop\n");
        EXPECT_EQ(play.Object("/deep") == nullptr, version == 9) << int(version);
        EXPECT_EQ(play.Object("/low"), nullptr);
        EXPECT_NE(play.Object("/a"), nullptr);
    }
}

TEST(ClipMembersTest, HitTests) {
    MoviePlay play(ClipMovie(8));
    // "a" covers pixels (10, 5) to (30, 15) of the root.
    EXPECT_EQ(play.Run("", Empty("_root", "far", 4) + Trace(Method("a", "hitTest", {"30", "15"})) +
                               Trace(Method("a", "hitTest", {"double:30.1", "15"})) +
                               Trace(Method("a", "hitTest", {"20", "10", "true"})) +
                               Trace(Method("a", "hitTest", {"5", "5", "true"})) +
                               Trace(Method("a", "hitTest", {"\"f\""})) + Trace(Method("a", "hitTest", {"\"a\""})) +
                               Trace(Method("far", "hitTest", {"\"a\""})) + Trace(Method("a", "hitTest", {}))),
              (std::vector<std::string>{"true", "false", "true", "false", "false", "true", "false", "false"}));
}

TEST(ClipMembersTest, FramesAndPlayback) {
    MoviePlay play(ClipMovie(8));
    ScriptThread* f = play.in().FindTarget(&play.movie(), "/f");
    ASSERT_NE(f, nullptr);
    struct Case {
        std::string code;
        int32_t frame;
        bool playing;
    };
    const Case cases[] = {
        {Method("f", "gotoAndStop", {"\" 3\""}), 2, false},
        {Method("f", "prevFrame", {}), 1, false},
        {Method("f", "gotoAndStop", {"1"}), 0, false},
        {Method("f", "nextFrame", {}), 1, false},
        // Playing from the last frame starts again at the first.
        {Method("f", "gotoAndPlay", {"\"third\""}), 0, true},
        {Method("f", "stop", {}), 0, false},
        {Method("f", "gotoAndStop", {"\"-1\""}), 0, false},  // frame -2 is out of range
        {Method("f", "gotoAndStop", {"\"_root.f:third\""}), 2, false},
        {Method("f", "gotoAndStop", {"2"}) + "pop\n" + Method("f", "play", {}), 1, true},
    };
    for (const Case& c : cases) {
        play.Run("", c.code + "pop\n");
        EXPECT_EQ(f->CurrentFrame(), c.frame) << c.code;
        EXPECT_EQ((f->Flags() & ScriptThread::kPlaying) != 0, c.playing) << c.code;
    }
}

TEST(ClipMembersTest, DuplicatesAndTheirResults) {
    for (uint8_t version : {5, 6}) {
        MoviePlay play(ClipMovie(version));
        const std::vector<std::string> traced =
            play.Run("", Set("o", New("Object", {})) + SetMember("o", "tag", "push \"init\"\n") +
                             Trace(Method("a", "duplicateMovieClip", {"\"copy\"", "3", "@" + Get("o")}) + "typeOf\n") +
                             Trace(Get("copy.tag")));
        EXPECT_EQ(traced, (std::vector<std::string>{version >= 6 ? "movieclip" : "undefined", "init"})) << int(version);
        ASSERT_NE(play.Object("/copy"), nullptr);
        EXPECT_EQ(play.Object("/copy")->m_depth, 16387);
    }
}

TEST(ClipMembersTest, VersionBytesBlendModeAndTransform) {
    MoviePlay play(ClipMovie(9));
    EXPECT_EQ(play.Run("", Trace(Method("a", "getDWZVersion", {})) +
                               Trace(Method("_root", "getBytesTotal", {}) + Method("_root", "getBytesLoaded", {}) +
                                     "equals2\n") +
                               Trace(Get("a.blendMode")) + SetMember("a", "blendMode", "push \"multiply\"\n") +
                               Trace(Get("a.blendMode")) + SetMember("a", "blendMode", "push \"nonsense\"\n") +
                               Trace(Get("a.blendMode"))),
              (std::vector<std::string>{"9", "true", "undefined", "multiply", "multiply"}));
    // The lock-root switch is the display object's, which the player's target paths read.
    EXPECT_EQ(
        play.Run("", Trace(Get("a._lockroot")) + SetMember("a", "_lockroot", "push 1\n") + Trace(Get("a._lockroot"))),
        (std::vector<std::string>{"false", "true"}));
    std::string path;
    ASSERT_TRUE(play.player.GetTargetPath(&path, play.in().FindTarget(&play.movie(), "/a"), '.', true));
    EXPECT_EQ(path, "_root");
    SObject* a = play.Object("/a");
    ASSERT_NE(a, nullptr);
    // One clip's transform copied to another: matrix and colours.
    play.Run("", Empty("_root", "twin", 6) + SetMember("a", "_xscale", "push 50\n") +
                     Set("c", New("Color", {"\"a\""})) + Method("c", "setRGB", {"255"}) + "pop\n" +
                     SetMember("twin", "transform", Get("a.transform")));
    SObject* twin = play.Object("/twin");
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->m_matrix.tx, a->m_matrix.tx);
    EXPECT_DOUBLE_EQ(twin->m_matrix.GetA(), 0.5);
    EXPECT_EQ(twin->m_cxform, a->m_cxform);
    EXPECT_NE(twin->m_flags & SObject::kChangedByScript, 0u);
    EXPECT_EQ(play.Run("", Trace(Get("twin.transform.matrix.tx"))), std::vector<std::string>{"10"});
}

// Version 9 movies: older ones of two domains still reach each other.
TEST(ClipMembersTest, InstancesAtDepthsAreHandedOnlyToCodeThatMayScriptThem) {
    MoviePlay play(ClipMovie(9));
    const TwoDomains domains(play.player, 9);
    ASSERT_TRUE(domains.Ok());
    SecurityContext* own = domains.own;
    SecurityContext* guest = domains.guest;
    play.Run("", Empty("_root", "c1", 1));
    // Run as code of no timeline, in the context given.
    const std::string read = Trace(Method("_level0", "getInstanceAtDepth", {"1"}) + "push \"_name\"\ngetMember\n");
    play.in().SetSecurityContext(own, nullptr);
    EXPECT_EQ(play.RunOutside(read), std::vector<std::string>{"c1"});
    play.in().SetSecurityContext(guest, nullptr);
    EXPECT_EQ(play.RunOutside(read), std::vector<std::string>{"undefined"});
    // Once the owner grants the guest's domain, its code may have the clip.
    own->grants.push_back(DomainGrant::Named("http://www.guest.example", false));
    EXPECT_EQ(play.RunOutside(read), std::vector<std::string>{"c1"});
}

// The tab order reads the index from the display object; script reads it back from there.
TEST(ClipMembersTest, TabIndexIsTheDisplayObjects) {
    MoviePlay play(ClipMovie(8));
    SObject* a = play.Object("/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(play.Run("", Trace(Get("a.tabIndex"))), std::vector<std::string>{"undefined"});
    struct Case {
        const char* value;
        const char* read;
        int32_t stored;
    };
    const Case cases[] = {
        {"7", "7", 7},          {"double:3.9", "3", 3},  {"-5", "-5", -5},          {"\"12\"", "12", 12},
        {"double:NaN", "0", 0}, {"double:5e12", "0", 0}, {"null", "undefined", -1}, {"undefined", "undefined", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(play.Run("", SetMember("a", "tabIndex", "push 9\n") +
                                   SetMember("a", "tabIndex", std::string("push ") + c.value + "\n") +
                                   Trace(Get("a.tabIndex"))),
                  std::vector<std::string>{c.read})
            << c.value;
        EXPECT_EQ(a->m_tabIndex, c.stored) << c.value;
    }
}

// A plain object with the rectangle's members, given as push operands.
std::string RectObject(const std::string& name, const std::string& x, const std::string& y, const std::string& width,
                       const std::string& height) {
    return Set(name, New("Object", {})) + SetMember(name, "x", "push " + x + "\n") +
           SetMember(name, "y", "push " + y + "\n") + SetMember(name, "width", "push " + width + "\n") +
           SetMember(name, "height", "push " + height + "\n");
}

TEST(ClipMembersTest, OpaqueBackgroundAndScrollRectLiveOnTheClipsSurface) {
    MoviePlay play(ClipMovie(9));
    SObject* a = play.Object("/a");
    ASSERT_NE(a, nullptr);
    // Reading and clearing make no surface.
    EXPECT_EQ(play.Run("", Trace(Get("a.opaqueBackground")) + Trace(Get("a.scrollRect")) +
                               SetMember("a", "opaqueBackground", "push \"red\"\n") +
                               SetMember("a", "scrollRect", "push null\n")),
              (std::vector<std::string>{"undefined", "undefined"}));
    EXPECT_EQ(a->m_cachedSurface, nullptr);
    struct Background {
        const char* value;
        const char* read;
    };
    const Background backgrounds[] = {
        {"1193046", "1193046"},           // 0x123456
        {"2131899478", "1193046"},        // 0x7F123456: the low 24 bits
        {"-1", "16777215"},               // the 32-bit integer's low bits
        {"double:1193046.9", "1193046"},  // truncated
        {"\"1193046\"", "undefined"},     // not a number: removed
        {"undefined", "undefined"},
    };
    for (const Background& b : backgrounds) {
        EXPECT_EQ(play.Run("", SetMember("a", "opaqueBackground", "push 5\n") +
                                   SetMember("a", "opaqueBackground", std::string("push ") + b.value + "\n") +
                                   Trace(Get("a.opaqueBackground"))),
                  std::vector<std::string>{b.read})
            << b.value;
    }
    play.Run("", SetMember("a", "opaqueBackground", "push 1193046\n"));
    auto* surface = static_cast<CachedDisplaySurface*>(a->m_cachedSurface);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->OpaqueColor(), 0xFF123456u);
    EXPECT_NE(a->m_flags & SObject::kChangedByScript, 0u);

    // Whole pixels as twips; read back as a Rectangle in whole pixels.
    EXPECT_EQ(play.Run("", RectObject("r", "double:1.5", "double:-2.7", "double:30.9", "40") +
                               SetMember("a", "scrollRect", Get("r")) + Set("s", Get("a.scrollRect")) +
                               Trace(Get("s.x")) + Trace(Get("s.y")) + Trace(Get("s.width")) + Trace(Get("s.height")) +
                               Trace(Get("s") + Get("zorvel.geom.Rectangle") + "instanceOf\n")),
              (std::vector<std::string>{"1", "-2", "30", "40", "true"}));
    EXPECT_TRUE(surface->scrolls);
    EXPECT_EQ((std::vector<int32_t>{surface->scrollX, surface->scrollY, surface->scrollWidth, surface->scrollHeight}),
              (std::vector<int32_t>{20, -40, 600, 800}));
    // A rectangle that cannot be read changes nothing; a negative size is an empty one; a
    // non-object removes the rectangle.
    struct Rect {
        std::string code;
        std::vector<std::string> read;  // x, width
    };
    const Rect rects[] = {
        {RectObject("q", "3", "4", "undefined", "5"), {"1", "30"}},
        {RectObject("q", "3", "4", "double:NaN", "5"), {"1", "30"}},
        {RectObject("q", "3", "4", "-10", "5"), {"3", "0"}},
        {RectObject("q", "\"7\"", "4", "\"8\"", "5"), {"7", "8"}},  // numeric text reads as its number
        {Set("q", "push 12\n"), {}},
    };
    for (const Rect& r : rects) {
        play.Run("", RectObject("r", "1", "-2", "30", "40") + SetMember("a", "scrollRect", Get("r")));
        const std::vector<std::string> read = play.Run(
            "", r.code + SetMember("a", "scrollRect", Get("q")) + Set("s", Get("a.scrollRect")) + Get("s") +
                    "push undefined\nequals2\nif none\n" + Trace(Get("s.x")) + Trace(Get("s.width")) + "none:\n");
        EXPECT_EQ(read, r.read) << r.code;
    }
    EXPECT_FALSE(surface->scrolls);
}

// The requests the queue holds, as "url|target|flags|post".
std::vector<std::string> Queued(CorePlayer& player) {
    std::vector<std::string> out;
    for (URLRequest* r = player.urlRequestHead; r != nullptr; r = r->next)
        out.push_back(r->url + "|" + r->target + "|" + std::to_string(r->flags) + "|" + r->postData);
    return out;
}

TEST(ClipMembersTest, UrlMembersQueueTheirRequests) {
    struct Case {
        std::string code;
        std::vector<std::string> queued;
    };
    const Case cases[] = {
        // getURL runs in the clip, so a GET carries the clip's variables.
        {SetMember("a", "v", "push 7\n") + Method("a", "getURL", {"\"http://h/p\"", "\"_blank\"", "\"GET\""}),
         {"http://h/p?v=7|_blank|1|"}},
        {Method("a", "getURL", {"\"http://h/p\""}), {"http://h/p||0|"}},
        {Method("a", "getURL", {"\"http://h/f\"", "\"_self\"", "\"Post\""}), {"http://h/f|_self|2|"}},
        {Method("a", "loadMovie", {"\"m.dwz\""}), {"m.dwz|/a|64|"}},
        {Method("a", "loadVariables", {"\"v.txt\""}), {"v.txt|/a|192|"}},
        {Method("a", "unloadMovie", {}), {"|/a|64|"}},
    };
    for (const Case& c : cases) {
        MoviePlay play(ClipMovie(7));
        play.player.MovieContext().url = "http://h/movie.dwz";
        play.Run("", c.code + "pop\n");
        EXPECT_EQ(Queued(play.player), c.queued) << c.code;
        play.player.DoURLRequests(1);
    }
    MoviePlay play(ClipMovie(7));
    EXPECT_EQ(play.Run("", Trace(Get("a.enabled")) + Trace(Get("a.useHandCursor")) +
                               Trace(Method("a", "meth", {"\"pOsT\""})) + Trace(Method("a", "meth", {"5"}))),
              (std::vector<std::string>{"true", "true", "2", "0"}));
}

TEST(ClipMembersTest, AConversionThatRemovesTheCallerStopsTheCall) {
    MoviePlay play(ClipMovie(8));
    play.Run("", Empty("_root", "caller", 4) + Empty("_root", "c1", 1) + Empty("_root", "c2", 2));
    // c1.swapDepths(o), where o's toString removes the clip whose code makes the call.
    const std::string code = Set("o", New("Object", {})) +
                             SetMember("o", "toString",
                                       "defineFunction \"\" tsEnd\npush \"_root.caller\"\nremoveSprite\npush "
                                       "\"c2\"\nreturn\ntsEnd:\n") +
                             Method("_root.c1", "swapDepths", {"@" + Get("o")}) + "pop\n";
    play.Run("caller", code);
    EXPECT_EQ(play.Object("/caller"), nullptr);
    EXPECT_EQ(play.Object("/c1")->m_depth, 16385);
}

}  // namespace
