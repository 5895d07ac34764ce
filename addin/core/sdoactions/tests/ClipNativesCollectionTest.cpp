// What a movie gives the clip, drawing and button members in a loop goes once nothing reaches it:
// each row calls its members thousands of times with fresh objects, and the heap grows by no more
// than half an object a round (the objects of the clips each round replaces go too). The object of
// a clip stays while its clip is shown or anything reaches it (a variable's clip reference, a
// function's scope, a Transform's record), and goes with its variables once neither holds.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "SymbolAndButton.h"

using namespace legacycode;
using Lines = std::vector<std::string>;

namespace {

constexpr uint8_t kVersion = 8;
constexpr size_t kSmallCollectStep = 4096;

// An exported empty sprite "sym" and a button "btn" on the stage.
std::vector<uint8_t> ClipMovie() {
    DwzWriter movie(kVersion, SRECT{0, 4000, 0, 4000}, 12 << 8);
    AddSymbolAndButton(movie, kVersion, true);
    movie.ShowFrame();
    return movie.Finish(false);
}

// An object literal of the members' values (code that pushes one value each).
std::string Obj(std::initializer_list<std::pair<std::string, std::string>> members) {
    std::string code;
    for (const auto& [name, value] : members) code += Str(name) + value;
    return code + Num(static_cast<double>(members.size())) + "initObject\n";
}
std::string Arr(std::initializer_list<std::string> values) { return Args(values) + "initArray\n"; }
const std::string kFresh = Obj({});

std::string Do(const std::string& object, const std::string& method, std::initializer_list<std::string> args) {
    return CallMethod(object, method, args) + "pop\n";
}

std::string Rounds(const std::string& round, int32_t count) {
    return "push 0\nstoreRegister 1\npop\nround:\n" + round + "push reg:1\nincrement\nstoreRegister 1\npush " +
           std::to_string(count) + "\nless2\nif round\n";
}

struct Churn {
    const char* name;
    int32_t rounds;
    std::string round;
    std::string readBack;
    Lines expected;
};

class ClipNativesCollectionTest : public testing::TestWithParam<Churn> {};

TEST_P(ClipNativesCollectionTest, WhatTheMembersAreGivenAndMakeIsCollected) {
    const Churn& c = GetParam();
    MoviePlay play(ClipMovie());
    ScriptHeap& heap = play.in().Heap();
    heap.SetMinCollectBytes(kSmallCollectStep);
    EXPECT_EQ(play.Run("", Var("BD", Get("zorvel.display.BitmapData")) +
                               Do("_root", "createEmptyMovieClip", {Str("c"), Num(1)}) +
                               Do("_root", "attachMovie", {Str("sym"), Str("a"), Num(2)})),
              Lines{});
    const size_t objectsBefore = heap.ObjectCount();
    const size_t collectionsBefore = heap.Collections();
    EXPECT_EQ(play.Run("", Rounds(c.round, c.rounds)), Lines{});
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    const size_t growth = heap.ObjectCount() - objectsBefore;
    EXPECT_LT(growth, static_cast<size_t>(c.rounds) / 2) << c.name << ": " << growth << " objects kept";
    EXPECT_FALSE(play.in().ScriptStopped());
    EXPECT_EQ(play.Run("", c.readBack), c.expected) << c.name;
}

const std::string kIdentity =
    Obj({{"a", Num(1)}, {"b", Num(0)}, {"c", Num(0)}, {"d", Num(1)}, {"tx", Num(0)}, {"ty", Num(0)}});
const std::string kBoxMatrix =
    Obj({{"matrixType", Str("box")}, {"x", Num(0)}, {"y", Num(0)}, {"w", Num(20)}, {"h", Num(20)}, {"r", Num(0)}});
std::string GradientArgs(const char* method, const char* type, const std::string& matrix) {
    return Do(
        "c", method,
        {Str(type), Arr({Num(0xFF0000), Num(0x0000FF)}), Arr({Num(100), Num(50)}), Arr({Num(0), Num(255)}), matrix});
}
std::string Rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    return Obj({{"x", Num(x)}, {"y", Num(y)}, {"width", Num(w)}, {"height", Num(h)}});
}

INSTANTIATE_TEST_SUITE_P(
    Members, ClipNativesCollectionTest,
    testing::Values(
        // Fills, gradients with their colour, alpha, ratio and matrix objects, lines, a bitmap fill
        // of a new bitmap and matrix, and the scale grid set from a rectangle and read back.
        Churn{"Drawing",
              2000,
              Do("c", "beginFill", {kFresh, kFresh}) + GradientArgs("beginGradientFill", "linear", kBoxMatrix) +
                  Do("c", "moveTo", {kFresh, Num(0)}) + Do("c", "lineTo", {Num(10), kFresh}) +
                  Do("c", "curveTo", {kFresh, Num(1), Num(2), Num(3)}) +
                  Do("c", "lineStyle", {Num(2), kFresh, kFresh}) +
                  GradientArgs("lineGradientStyle", "radial", kIdentity) +
                  Do("c", "beginBitmapFill", {New("BD", {Num(2), Num(2), Bool(false), Num(0x00FF00)}), kIdentity}) +
                  Do("c", "endFill", {}) + SetMember("c", "scale9Grid", Rect(1, 1, 4, 4)) +
                  Var("grid", Get("c.scale9Grid")) + Do("c", "clear", {}),
              Trace(Get("grid.width")) + Trace(Get("c.scale9Grid.x")),
              {"4", "1"}},
        // Depths, hit tests, masks, frames, dragging, sound sources, an attached new bitmap, the
        // scroll rectangle set and read back, the display accessors given objects, bounds and points.
        Churn{"ClipMembers",
              1000,
              Do("a", "swapDepths", {kFresh}) + Do("a", "hitTest", {kFresh}) +
                  Do("a", "hitTest", {kFresh, kFresh, kFresh}) + Do("a", "setMask", {kFresh}) +
                  Do("a", "setMask", {"push null\n"}) + Do("a", "gotoAndStop", {kFresh}) +
                  Do("a", "startDrag", {kFresh, kFresh, kFresh, kFresh, kFresh}) + Do("a", "stopDrag", {}) +
                  Do("a", "getInstanceAtDepth", {kFresh}) + Do("a", "attachAudio", {kFresh}) +
                  Do("a", "attachBitmap",
                     {New("BD", {Num(2), Num(2), Bool(false), Num(0xFF0000)}), Num(5), kFresh, kFresh}) +
                  SetMember("a", "scrollRect", Rect(0, 0, 5, 6)) + Var("scroll", Get("a.scrollRect")) +
                  SetMember("a", "tabIndex", kFresh) + SetMember("a", "opaqueBackground", kFresh) +
                  SetMember("a", "cacheAsBitmap", kFresh) + SetMember("a", "_lockroot", kFresh) +
                  SetMember("a", "forceSmoothing", kFresh) + Do("a", "getRect", {kFresh}) +
                  Do("a", "localToGlobal", {Obj({{"x", Num(1)}, {"y", Num(2)}})}),
              Trace(Get("scroll.height")) + Trace(CallMethod("a", "getDepth", {})),
              {"6", "2"}},
        // New clips from the library, duplicates and empty clips, with init objects (one a text,
        // whose wrapper the copy reads) and a depth object; each round's clips replace the last
        // round's.
        Churn{"NewClips",
              1000,
              Do("_root", "attachMovie", {Str("sym"), Str("m"), Num(10), Obj({{"v", Num(1)}})}) +
                  Do("_root", "attachMovie", {Str("sym"), Str("t"), Num(12), Str("text")}) +
                  Do("m", "duplicateMovieClip", {Str("n"), Num(11), Obj({{"w", Num(2)}})}) +
                  Do("c", "createEmptyMovieClip", {Str("e"), kFresh}),
              Trace(Get("m.v")) + Trace(Get("n.w")) + Trace(CallMethod("c.e", "getDepth", {})),
              {"1", "2", "0"}},
        // A button's grid set from a rectangle and read back, its tab index given an object.
        Churn{"ButtonMembers",
              2000,
              SetMember("btn", "scale9Grid", Rect(2, 2, 6, 6)) + Var("grid", Get("btn.scale9Grid")) +
                  SetMember("btn", "tabIndex", kFresh),
              Trace(Get("grid.width")),
              {"6"}},
        // The URL members the library writes in script, given objects for every argument.
        Churn{"UrlMembers",
              1000,
              Do("a", "getURL", {kFresh, kFresh, kFresh}) + Do("a", "loadVariables", {kFresh, kFresh}),
              Trace(CallMethod("a", "meth", {Str("POST")})),
              {"2"}}),
    [](const testing::TestParamInfo<Churn>& info) { return std::string(info.param.name); });

constexpr int32_t kRounds = 2000;

TEST(ClipObjectCollectionTest, ObjectsOfRemovedClipsAreCollectedWithTheirVariables) {
    MoviePlay play(ClipMovie());
    ScriptHeap& heap = play.in().Heap();
    heap.SetMinCollectBytes(kSmallCollectStep);
    const size_t objectsBefore = heap.ObjectCount();
    const size_t collectionsBefore = heap.Collections();
    // Each round replaces one attached clip, makes and removes an empty one, and gives both an
    // object of their own: four objects a round once the clips are gone.
    EXPECT_EQ(play.Run("", Rounds(Do("_root", "attachMovie", {Str("sym"), Str("m"), Num(10)}) +
                                      SetMember("m", "v", kFresh) + SetMember("m", "n", "push reg:1\n") +
                                      Do("_root", "createEmptyMovieClip", {Str("e"), Num(11)}) +
                                      SetMember("e", "v", kFresh) + Do("e", "removeMovieClip", {}),
                                  kRounds)),
              Lines{});
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    // The first collections may also free what the movie's start left (fewer objects than before).
    EXPECT_LT(heap.ObjectCount(), objectsBefore + kRounds / 2) << heap.ObjectCount() << " objects kept";
    EXPECT_FALSE(play.in().ScriptStopped());
    // The clip still shown keeps its object and variables; the removed one is gone.
    EXPECT_EQ(play.Run("", Trace(Get("m.n")) + Trace(Get("m.v") + "typeOf\n") + Trace(Get("e"))),
              (Lines{std::to_string(kRounds - 1), "object", "undefined"}));
}

// Removed clips' objects, each reached by one thing only (a function's scope, a variable's
// reference, a Transform), stay through collections; a new clip at a reference's path answers for
// it, as before.
TEST(ClipObjectCollectionTest, WhatReachesARemovedClipKeepsItsObject) {
    MoviePlay play(ClipMovie());
    ScriptHeap& heap = play.in().Heap();
    heap.SetMinCollectBytes(kSmallCollectStep);
    const auto attach = [](const std::string& name, int32_t depth, const std::string& v) {
        return Do("_root", "attachMovie", {Str("sym"), Str(name), Num(depth)}) + SetMember(name, "v", Str(v));
    };
    const std::string newTransform = Args({Get("t")}) + Get("zorvel.geom") + Str("Transform") + "newMethod\n";
    EXPECT_EQ(play.Run("", attach("k", 30, "scope") + Get("k") + "with w\n" +
                               Var("f", Function("fe", {}, Get("v") + "return\n")) + "w:\n" + attach("j", 31, "old") +
                               Var("keep", Get("j")) + attach("t", 32, "old") + SetMember("t", "_x", Num(7)) +
                               Var("tr", newTransform) + Do("k", "removeMovieClip", {}) +
                               Do("j", "removeMovieClip", {}) + Do("t", "removeMovieClip", {})),
              Lines{});
    const size_t collectionsBefore = heap.Collections();
    const std::string garbage = Rounds(Var("g", kFresh) + SetMember("g", "x", kFresh), kRounds);
    EXPECT_EQ(play.Run("", garbage), Lines{});
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    EXPECT_EQ(play.Run("", Trace(Call("f", {})) + Trace(Get("keep.v")) + Trace(Get("tr.matrix"))),
              (Lines{"scope", "undefined", "undefined"}));
    EXPECT_EQ(play.Run("", attach("j", 33, "new") + attach("t", 34, "new") + garbage + Trace(Call("f", {})) +
                               Trace(Get("keep.v")) + Trace(Get("tr.matrix.tx"))),
              (Lines{"scope", "new", "0"}));
    EXPECT_GE(heap.Collections(), collectionsBefore + 6);
}

}  // namespace
