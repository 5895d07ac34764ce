// The legacy BitmapData class run from legacy code on a written movie: construction under the
// content version's size rule, pixel access and its colour rules, the result codes of disposed
// bitmaps and unreadable arguments, the image operations checked pixel by pixel against formulas
// over the pixels before the call, and the displacement filter's map bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MoviePlay.h"
#include "NativeCalls.h"
#include "TwoDomains.h"
#include "core/BackgroundThreadPool.h"
#include "core/Security/SecurityContext.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdoactions/NativeBitmapData.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"

namespace {

using namespace NativeCalls;

constexpr uint16_t kTile = 1;
const std::string kClass = "zorvel.display.BitmapData";

constexpr uint16_t kBox = 2, kBoxClip = 3;

// A movie with an exported 2 x 2 bitmap "tile" (opaque red, green, blue and a half-transparent
// white) and a clip "box" showing a 20 x 10 pixel rectangle of 0xFF336699.
std::vector<uint8_t> BitmapMovie(uint8_t version) {
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineBitsLossless2(kTile, 2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80808080u});
    movie.ExportAssets({{kTile, "tile"}});
    movie.DefineSolidBox(kBox, 400, 200, 0xFF336699u);
    DwzWriter clip(version, SRECT{}, 0);
    clip.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    clip.ShowFrame();
    movie.DefineSprite(kBoxClip, clip);
    const std::string name = "box";
    movie.PlaceObject2(1, kBoxClip, nullptr, nullptr, &name);
    movie.ShowFrame();
    return movie.Finish(false);
}

std::string NewBitmap(std::initializer_list<std::string> args) { return NewAt(kClass, args); }
std::string Rect(int x, int y, int w, int h) {
    return "@" +
           NewAt("zorvel.geom.Rectangle", {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h)});
}
std::string Point(int x, int y) { return "@" + NewAt("zorvel.geom.Point", {std::to_string(x), std::to_string(y)}); }
std::string Call0(const std::string& object, const std::string& method, std::initializer_list<std::string> args) {
    return Trace(Method(object, method, args));
}

// The pixels of the BitmapData object in a variable of the root (stored form).
struct Pixels {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> values;
    uint32_t at(int32_t x, int32_t y) const { return values[static_cast<size_t>(y * width + x)]; }
};
Pixels PixelsOf(MoviePlay& play, const char* name) {
    ScriptAtom value;
    EXPECT_TRUE(play.in().GetVariableAt(&play.movie(), name, &value)) << name;
    BitmapDataStore* store = GetBitmapData(value);
    Pixels out;
    if (store == nullptr || !store->HasContent()) return out;
    PixelCanvas* canvas = store->Canvas();
    out.width = canvas->CanvasWidth();
    out.height = canvas->CanvasHeight();
    for (int32_t y = 0; y < out.height; ++y)
        for (int32_t x = 0; x < out.width; ++x) out.values.push_back(canvas->Pixel(x, y));
    return out;
}

TEST(BitmapDataTest, ConstructionFollowsTheSizeRuleAndTheColourRules) {
    struct Case {
        uint8_t version;
        std::string code;
        std::vector<std::string> traced;
    };
    const Case cases[] = {
        {8,
         Trace(NewBitmap({"0", "10"}) + "typeOf\n") + Trace(NewBitmap({"2881", "10"}) + "typeOf\n") +
             Trace(NewBitmap({"2880", "1"}) + "typeOf\n") + Trace(NewBitmap({"5"}) + "typeOf\n"),
         {"undefined", "undefined", "object", "undefined"}},
        {10,
         Trace(NewBitmap({"2881", "10"}) + "typeOf\n") + Trace(NewBitmap({"8192", "1"}) + "typeOf\n"),
         {"object", "undefined"}},
        // Two arguments: transparent, opaque white; a half-transparent fill reads back unchanged.
        {8,
         Set("b", NewBitmap({"4", "4"})) + Trace(Get("b.transparent")) + Call0("b", "getPixel32", {"1", "1"}) +
             Set("h", NewBitmap({"4", "4", "true", "double:2164195328"})) + Call0("h", "getPixel32", {"3", "0"}) +
             Trace(Get("b.width")) + Trace(Get("b.height")) + Trace(Get("b.rectangle.width")),
         {"true", "-1", "-2130771968", "4", "4", "4"}},
        // An opaque bitmap keeps alpha 0xFF; setPixel keeps a pixel's alpha; outside reads 0.
        {8,
         Set("o", NewBitmap({"3", "3", "false", "0"})) + Call0("o", "setPixel32", {"0", "0", "1193046"}) +
             Call0("o", "getPixel32", {"0", "0"}) + Call0("o", "getPixel", {"0", "0"}) +
             Call0("o", "getPixel", {"9", "0"}) + Call0("o", "getPixel", {"1"}) + Trace(Get("o.transparent")) +
             Set("t", NewBitmap({"2", "2", "true", "double:2164195328"})) + Call0("t", "setPixel", {"0", "0", "255"}) +
             Call0("t", "getPixel32", {"0", "0"}),
         {"0", "-15584170", "1193046", "0", "-1", "false", "0", "-2147483393"}},
        // Read-only accessors, a missing rectangle member, a disposed bitmap.
        {8,
         Set("b", NewBitmap({"4", "4"})) + SetMember("b", "width", "push 9\n") + Trace(Get("b.width")) +
             Set("r", New("Object", {})) + SetMember("r", "x", "push 0\n") + SetMember("r", "y", "push 0\n") +
             SetMember("r", "width", "push 2\n") + Call0("b", "fillRect", {"@" + Get("r"), "0"}) +
             Call0("b", "getPixel32", {"0", "0"}) + Call0("b", "dispose", {}) + Trace(Get("b.width")) +
             Trace(Get("b.height")) + Call0("b", "getPixel", {"0", "0"}) + Call0("b", "dispose", {}),
         {"4", "-1", "-1", "-1", "-1", "-1", "-1", "-1"}},
        // Comparisons, clones and the library's bitmaps.
        {8,
         Set("a", NewBitmap({"4", "4"})) + Set("b", NewBitmap({"4", "5"})) + Call0("a", "compare", {"@" + Get("b")}) +
             Set("e", Method("a", "clone", {})) + Call0("a", "compare", {"@" + Get("e")}) +
             Set("c", Method("a", "clone", {})) + Call0("c", "setPixel32", {"1", "2", "0"}) +
             Set("d", Method("a", "compare", {"@" + Get("c")})) + Call0("d", "getPixel32", {"1", "2"}) +
             Trace(Get("d") + Get(kClass) + "instanceOf\n") + Call0("a", "compare", {"5"}) +
             Trace(Method(kClass, "loadBitmap", {"\"nothing\""}) + "typeOf\n") +
             Set("t", Method(kClass, "loadBitmap", {"\"tile\""})) + Trace(Get("t.width")) +
             Call0("t", "getPixel32", {"1", "0"}) + Call0("t", "getPixel32", {"1", "1"}) +
             Trace(Get("t") + Get(kClass) + "instanceOf\n"),
         {"-4", "0", "0", "-1", "true", "-2", "undefined", "2", "-16711936", "-2130706433", "true"}},
    };
    for (const Case& c : cases) {
        MoviePlay play(BitmapMovie(c.version));
        EXPECT_EQ(play.Run("", c.code), c.traced) << "version " << int(c.version);
    }
}

// The player learns it holds bitmap content from each creation that succeeds, never from one that
// fails.
TEST(BitmapDataTest, EachSuccessfulCreationMarksThePlayer) {
    const struct {
        std::string code;
        bool marked;
    } cases[] = {
        {Set("b", NewBitmap({"0", "10"})), false},
        {Set("b", Method(kClass, "loadBitmap", {"\"nothing\""})), false},
        {Set("b", NewBitmap({"4", "4"})), true},
        {Set("t", Method(kClass, "loadBitmap", {"\"tile\""})), true},
    };
    for (const auto& c : cases) {
        MoviePlay play(BitmapMovie(8));
        EXPECT_FALSE(play.player.bitmapContent);
        play.Run("", c.code);
        EXPECT_EQ(play.player.bitmapContent, c.marked) << c.code;
    }
}

// A result bitmap needs the class: without it (script removed it) compare gives undefined.
TEST(BitmapDataTest, ABitmapResultWithoutItsClassIsUndefined) {
    MoviePlay play(BitmapMovie(8));
    EXPECT_EQ(play.Run("", Set("a", NewBitmap({"2", "2"})) + Set("b", NewBitmap({"2", "2"})) +
                               Method("b", "setPixel32", {"0", "0", "0"}) + "pop\n" + Set("k", Get(kClass)) +
                               SetMember("zorvel.display", "BitmapData", "push 5\n") +
                               Trace(Method("a", "compare", {"@" + Get("b")}) + "typeOf\n") + Trace(Get("b.width"))),
              (std::vector<std::string>{"undefined", "2"}));
}

// The bytes the canvas of the BitmapData object in a root variable holds (0 for none).
int64_t CanvasBytes(MoviePlay& play, const char* name) {
    ScriptAtom value;
    EXPECT_TRUE(play.in().GetVariableAt(&play.movie(), name, &value)) << name;
    BitmapDataStore* store = GetBitmapData(value);
    if (store == nullptr || !store->HasContent()) return 0;
    return int64_t{store->Canvas()->RowBytes()} * store->Canvas()->CanvasHeight();
}

TEST(BitmapDataTest, TheScriptsOwnBitmapsCountInThePlayersBitmapMemory) {
    MoviePlay play(BitmapMovie(8));
    const int64_t& counted = play.player.legacyBitmapBytes;
    EXPECT_EQ(counted, 0);
    // A refused size counts nothing; the constructor's and clone's bitmaps count, the library's and
    // compare's differences do not.
    play.Run("", Set("big", NewBitmap({"3000", "3000"})) + Set("a", NewBitmap({"100", "50"})) +
                     Set("b", Method("a", "clone", {})) + Call0("b", "setPixel32", {"0", "0", "0"}) +
                     Set("d", Method("a", "compare", {"@" + Get("b")})) +
                     Set("t", Method(kClass, "loadBitmap", {"\"tile\""})));
    const int64_t a = CanvasBytes(play, "a");
    EXPECT_GE(a, 100 * 50 * 4);
    EXPECT_EQ(CanvasBytes(play, "b"), a);
    EXPECT_GT(CanvasBytes(play, "d"), 0);
    EXPECT_EQ(counted, 2 * a);
    // Disposing withdraws the pixels once, however often it is called.
    play.Run("", Call0("a", "dispose", {}) + Call0("a", "dispose", {}) + Call0("d", "dispose", {}));
    EXPECT_EQ(counted, a);
    // Each new bitmap adds its own.
    play.Run("", Set("c", NewBitmap({"10", "10"})));
    const int64_t c = CanvasBytes(play, "c");
    EXPECT_EQ(counted, a + c);
    // Pixels a display object still shows outlive the object, but no longer count as the script's.
    ScriptAtom value;
    ASSERT_TRUE(play.in().GetVariableAt(&play.movie(), "c", &value));
    ScriptObject* object = value.GetObject();
    BitmapDataStore* store = GetBitmapData(value);
    store->AddRef(nullptr);
    delete object->NativeData();
    object->SetNativeData(nullptr);
    EXPECT_EQ(counted, a);
    EXPECT_TRUE(store->HasContent());
    ReleaseBitmapData(store);
}

// Each round makes a 10 x 10 bitmap in "x", fills part of it and drops it, with a string of garbage.
std::string BitmapGarbage(int32_t rounds) {
    return "push 0\nstoreRegister 3\npop\nround:\n" + Set("x", NewBitmap({"10", "10", "false", "0"})) +
           Method("x", "fillRect", {Rect(0, 0, 5, 5), "255"}) +
           "pop\npush \"s\" reg:3\nadd2\npop\npush reg:3\nincrement\nstoreRegister 3\npush " + std::to_string(rounds) +
           "\nless2\nif round\n";
}

// Bitmaps script drops are freed once collections run, and their pixels stop counting; pixels a
// clip shows stay shown after their object is gone.
TEST(BitmapDataTest, DroppedBitmapsAreFreedWhilePixelsAClipShowsStay) {
    MoviePlay play(BitmapMovie(8));
    constexpr int32_t kRounds = 3000;
    constexpr int64_t kRoundBytes = 10 * 10 * 4;
    constexpr size_t kSmallCollectStep = 4096;
    ScriptHeap& heap = play.in().Heap();
    heap.SetMinCollectBytes(kSmallCollectStep);
    const size_t collectionsBefore = heap.Collections();
    const std::string loop = BitmapGarbage(kRounds);
    play.Run("", Set("d", NewBitmap({"24", "12", "false", "0"})) +
                     Set("b", NewBitmap({"4", "4", "false", "16711680"})) +
                     Method("box", "attachBitmap", {"@" + Get("b"), "5"}) + "pop\n" + Set("b", "push null\n") + loop +
                     Set("x", "push null\n"));
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    // Kept for good, every round's pixels would still count.
    EXPECT_LT(play.player.legacyBitmapBytes, kRounds * kRoundBytes / 4);
    play.Run("", Call0("d", "draw", {"\"box\""}));
    const Pixels d = PixelsOf(play, "d");
    EXPECT_EQ(d.at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(d.at(10, 5), 0xFF336699u);
}

// A clip's bitmap fill and an attached bitmap hold the pixels they show: the bitmaps given to them
// are freed once script drops them, and the clips still draw their pixels.
TEST(BitmapDataTest, FillsAndAttachedBitmapsShowThePixelsOfCollectedBitmaps) {
    MoviePlay play(BitmapMovie(8));
    constexpr int32_t kSide = 64;
    constexpr int64_t kOneBitmap = int64_t{kSide} * kSide * 4;
    ScriptHeap& heap = play.in().Heap();
    heap.SetMinCollectBytes(4096);
    const std::string side = std::to_string(kSide);
    const std::string bitmaps =
        Set("f", NewBitmap({side, side, "false", "16711680"})) + Set("g", NewBitmap({side, side, "false", "255"}));
    const std::string fill = Method("_root", "createEmptyMovieClip", {"\"fill\"", "10"}) + "pop\n" +
                             Method("fill", "beginBitmapFill", {"@" + Get("f")}) + "pop\n" +
                             Method("fill", "moveTo", {"0", "0"}) + "pop\n" + Method("fill", "lineTo", {"8", "0"}) +
                             "pop\n" + Method("fill", "lineTo", {"8", "8"}) + "pop\n" +
                             Method("fill", "lineTo", {"0", "8"}) + "pop\n" + Method("fill", "endFill", {}) + "pop\n";
    const std::string shown = Method("_root", "createEmptyMovieClip", {"\"shown\"", "11"}) + "pop\n" +
                              Method("shown", "attachBitmap", {"@" + Get("g"), "1"}) + "pop\n";
    play.Run("", bitmaps + fill + shown + Set("f", "push null\n") + Set("g", "push null\n"));
    EXPECT_GE(play.player.legacyBitmapBytes, 2 * kOneBitmap);
    const size_t collectionsBefore = heap.Collections();
    play.Run("", BitmapGarbage(2000));
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    // Both objects and the garbage went; only pixels shown stay, and they no longer count.
    EXPECT_LT(play.player.legacyBitmapBytes, kOneBitmap);
    play.Run("", Set("d", NewBitmap({"8", "8", "false", "0"})) + Call0("d", "draw", {"\"fill\""}) +
                     Set("e", NewBitmap({"8", "8", "false", "0"})) + Call0("e", "draw", {"\"shown\""}));
    EXPECT_EQ(PixelsOf(play, "d").at(3, 3), 0xFFFF0000u);
    EXPECT_EQ(PixelsOf(play, "e").at(3, 3), 0xFF0000FFu);
}

TEST(BitmapDataTest, LibraryBitmapsAreCopiedBeforeTheyChange) {
    MoviePlay play(BitmapMovie(8));
    play.Run("", Set("t", Method(kClass, "loadBitmap", {"\"tile\""})) + Call0("t", "setPixel32", {"0", "0", "0"}));
    EXPECT_EQ(play.Run("", Set("u", Method(kClass, "loadBitmap", {"\"tile\""})) + Call0("u", "getPixel32", {"0", "0"}) +
                               Call0("t", "getPixel32", {"0", "0"})),
              (std::vector<std::string>{"-65536", "0"}));
}

TEST(BitmapDataTest, AConversionThatRemovesTheCallerEndsTheCallWithoutResult) {
    MoviePlay play(BitmapMovie(8));
    play.Run("",
             Method("_root", "createEmptyMovieClip", {"\"caller\"", "4"}) + "pop\n" + Set("b", NewBitmap({"4", "4"})));
    const std::string code =
        Set("o", New("Object", {})) +
        SetMember("o", "valueOf",
                  "defineFunction \"\" voEnd\npush \"_root.caller\"\nremoveSprite\npush 1\nreturn\nvoEnd:\n") +
        SetMember("_root", "r", Method("_root.b", "setPixel32", {"0", "0", "@" + Get("o")})) +
        SetMember("_root", "s", Method("_root.b", "getPixel", {"@" + Get("o"), "0"}));
    play.Run("caller", code);
    EXPECT_EQ(play.Object("/caller"), nullptr);
    EXPECT_EQ(play.Run("", Trace(Get("r") + "typeOf\n") + Call0("b", "getPixel32", {"0", "0"})),
              (std::vector<std::string>{"undefined", "-1"}));
}

// One operation on "d" (and a source "s"), and what each pixel becomes from the pixels before.
struct PixelCase {
    const char* what;
    std::string setup;  // makes d and s
    std::string operation;
    std::vector<std::string> traced;
    std::function<uint32_t(const Pixels& d, const Pixels& s, int32_t x, int32_t y)> expected;
};

uint32_t Channel(uint32_t p, int shift) { return (p >> shift) & 0xFF; }

TEST(BitmapDataTest, ImageOperationsGiveThePixelsOfTheirFormulas) {
    const std::string opaquePair = Set("d", NewBitmap({"12", "12", "false", "0"})) +
                                   Set("s", NewBitmap({"12", "12", "false", "0"})) + Call0("d", "noise", {"7"}) +
                                   Call0("s", "noise", {"11"});
    const PixelCase cases[] = {
        {"copyPixels onto itself through the shifted rectangle",
         opaquePair,
         Call0("d", "copyPixels", {"@" + Get("d"), Rect(0, 0, 10, 10), Point(5, 5)}),
         {"0"},
         [](const Pixels& d, const Pixels&, int32_t x, int32_t y) {
             return x >= 5 && y >= 5 && x < 15 && y < 15 ? d.at(x - 5, y - 5) : d.at(x, y);
         }},
        {"copyPixels onto itself at the corner copies directly",
         opaquePair,
         Call0("d", "copyPixels", {"@" + Get("d"), Rect(2, 2, 10, 10), Point(0, 0)}),
         {"0"},
         [](const Pixels& d, const Pixels&, int32_t x, int32_t y) {
             return x < 10 && y < 10 ? d.at(x + 2, y + 2) : d.at(x, y);
         }},
        {"copyPixels passes over an opaque alpha bitmap",
         // An opaque bitmap's flood fill stores the colour as given: alpha 0 here.
         opaquePair + Set("o", NewBitmap({"12", "12", "false", "0"})) + Call0("o", "floodFill", {"0", "0", "0"}),
         Call0("d", "copyPixels", {"@" + Get("s"), Rect(0, 0, 12, 12), Point(0, 0), "@" + Get("o"), Point(0, 0)}),
         {"0"},
         [](const Pixels&, const Pixels& s, int32_t x, int32_t y) { return s.at(x, y); }},
        {"copyChannel red into blue",
         opaquePair,
         Call0("d", "copyChannel", {"@" + Get("s"), Rect(0, 0, 12, 12), Point(0, 0), "1", "4"}),
         {"-1"},
         [](const Pixels& d, const Pixels& s, int32_t x, int32_t y) {
             return (d.at(x, y) & 0xFFFFFF00u) | Channel(s.at(x, y), 16);
         }},
        {"merge clamps 300 to 256 and -5 to 0",
         opaquePair,
         Call0("d", "merge", {"@" + Get("s"), Rect(0, 0, 12, 6), Point(0, 0), "300", "-5", "300"}),
         {"-1"},
         [](const Pixels& d, const Pixels& s, int32_t x, int32_t y) {
             if (y >= 6) return d.at(x, y);
             return (s.at(x, y) & 0xFFFF00FFu) | (d.at(x, y) & 0x0000FF00u);
         }},
        {"noise with low above high uses low for both",
         Set("d", NewBitmap({"5", "5", "false", "0"})) + Set("s", Get("d")),
         Call0("d", "noise", {"3", "200", "100", "7"}),
         {"0"},
         [](const Pixels&, const Pixels&, int32_t, int32_t) { return 0xFFC8C8C8u; }},
        {"threshold with an unknown operation counts as <",
         opaquePair + Call0("d", "fillRect", {Rect(0, 0, 12, 12), "0"}),
         Trace(Method("d", "threshold",
                      {"@" + Get("s"), Rect(0, 0, 12, 12), Point(0, 0), "\"<>\"", "double:4286611584",
                       "double:4294901760", "16711680"}) +
               "push 0\ngreater\n"),
         {"true"},
         [](const Pixels&, const Pixels& s, int32_t x, int32_t y) {
             return (s.at(x, y) & 0xFF0000u) < 0x800000u ? 0xFFFF0000u : 0xFF000000u;
         }},
        {"paletteMap sums the channel tables",
         opaquePair,
         [] {
             std::string tables;
             for (const char* name : {"red", "green", "blue", "alpha"}) {
                 tables += Set(name, "push 0\ninitArray\n");
                 for (int i = 0; i < 256; ++i) {
                     const char* value = std::string(name) == "red"     ? "16711680"
                                         : std::string(name) == "alpha" ? "double:4278190080"
                                                                        : "0";
                     tables += SetMember(name, std::to_string(i), std::string("push ") + value + "\n");
                 }
             }
             return tables + Call0("d", "paletteMap",
                                   {"@" + Get("s"), Rect(0, 0, 12, 12), Point(0, 0), "@" + Get("red"),
                                    "@" + Get("green"), "@" + Get("blue"), "@" + Get("alpha")});
         }(),
         {"-1"},
         [](const Pixels&, const Pixels&, int32_t, int32_t) { return 0xFFFF0000u; }},
        {"colorTransform inside the rectangle answers -1",
         opaquePair,
         Call0("d", "colorTransform",
               {Rect(0, 0, 6, 12),
                "@" + NewAt("zorvel.geom.ColorTransform", {"0", "0", "0", "1", "255", "0", "0", "0"})}),
         {"-1"},
         [](const Pixels& d, const Pixels&, int32_t x, int32_t y) { return x < 6 ? 0xFFFF0000u : d.at(x, y); }},
        {"fillRect clipped to the bitmap, floodFill of the filled region",
         opaquePair,
         Call0("d", "fillRect", {Rect(-4, 8, 100, 100), "255"}) + Call0("d", "floodFill", {"0", "11", "65280"}) +
             Call0("d", "floodFill", {"0", "11", "65280"}),
         {"0", "1", "0"},
         [](const Pixels& d, const Pixels&, int32_t x, int32_t y) { return y >= 8 ? 0xFF00FF00u : d.at(x, y); }},
        {"draw of a bitmap without a matrix copies it",
         opaquePair,
         Call0("d", "draw", {"@" + Get("s")}),
         {"0"},
         [](const Pixels&, const Pixels& s, int32_t x, int32_t y) { return s.at(x, y); }},
        {"draw of a bitmap moved by its matrix, inside the clip rectangle",
         opaquePair,
         Call0("d", "draw",
               {"@" + Get("s"), "@" + NewAt("zorvel.geom.Matrix", {"1", "0", "0", "1", "3", "2"}), "undefined",
                "undefined", Rect(0, 0, 8, 12)}),
         {"0"},
         [](const Pixels& d, const Pixels& s, int32_t x, int32_t y) {
             return x >= 3 && y >= 2 && x < 8 ? s.at(x - 3, y - 2) : d.at(x, y);
         }},
        {"draw of a clip by its path renders its shape",
         opaquePair,
         Call0("d", "fillRect", {Rect(0, 0, 12, 12), "0"}) + Call0("d", "draw", {"\"box\""}),
         {"0", "0"},
         [](const Pixels&, const Pixels&, int32_t, int32_t y) { return y < 10 ? 0xFF336699u : 0xFF000000u; }},
        {"a clip's bitmap fill tiles the library bitmap",
         opaquePair + Call0("d", "fillRect", {Rect(0, 0, 12, 12), "0"}),
         Method("_root", "createEmptyMovieClip", {"\"c\"", "5"}) + "pop\n" +
             Method("c", "beginBitmapFill", {"@" + Method(kClass, "loadBitmap", {"\"tile\""})}) + "pop\n" +
             Method("c", "moveTo", {"0", "0"}) + "pop\n" + Method("c", "lineTo", {"8", "0"}) + "pop\n" +
             Method("c", "lineTo", {"8", "8"}) + "pop\n" + Method("c", "lineTo", {"0", "8"}) + "pop\n" +
             Method("c", "endFill", {}) + "pop\n" + Call0("d", "draw", {"\"c\""}),
         {"0"},
         [](const Pixels&, const Pixels&, int32_t x, int32_t y) {
             static const uint32_t kTile[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF808080u};
             return x < 8 && y < 8 ? kTile[(y % 2) * 2 + x % 2] : 0xFF000000u;
         }},
        {"scroll moves the pixels, the uncovered ones stay",
         opaquePair,
         Call0("d", "scroll", {"3", "0"}),
         {"0"},
         [](const Pixels& d, const Pixels&, int32_t x, int32_t y) { return x >= 3 ? d.at(x - 3, y) : d.at(x, y); }},
    };
    for (const PixelCase& c : cases) {
        MoviePlay play(BitmapMovie(8));
        play.Run("", c.setup);
        const Pixels before = PixelsOf(play, "d"), source = PixelsOf(play, "s");
        EXPECT_EQ(play.Run("", c.operation), c.traced) << c.what;
        const Pixels after = PixelsOf(play, "d");
        ASSERT_EQ(after.width, before.width) << c.what;
        int32_t wrong = 0;
        for (int32_t y = 0; y < after.height; ++y)
            for (int32_t x = 0; x < after.width; ++x)
                if (after.at(x, y) != c.expected(before, source, x, y) && wrong++ == 0)
                    ADD_FAILURE() << c.what << ": first at " << x << "," << y << ": " << std::hex << after.at(x, y)
                                  << " expected " << c.expected(before, source, x, y);
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

// A clip showing, somewhere below it, a movie of a domain the caller may not script is not drawn:
// -5 and the blocked-request trace, until that domain allows the caller's.
TEST(BitmapDataTest, DrawingAnotherDomainsContentIsRefusedUntilItAllowsTheCaller) {
    MoviePlay play(BitmapMovie(9));
    const TwoDomains domains(play.player, 9);
    ASSERT_TRUE(domains.Ok());
    play.Run("", Method("box", "createEmptyMovieClip", {"\"inner\"", "1"}) + "pop\n");
    ScriptThread* inner = play.in().FindTarget(&play.movie(), "box.inner");
    ASSERT_NE(inner, nullptr);
    // As a load of the guest's movie into the clip leaves it.
    ScriptPlayer* loaded = play.player.ReplaceClipWithMovie(inner);
    ASSERT_NE(loaded, nullptr);
    loaded->SetURL(domains.guest->GetURL());
    DwzWriter guestMovie(9, SRECT{0, 2000, 0, 2000}, 12 << 8);
    guestMovie.ShowFrame();
    const std::vector<uint8_t> bytes = guestMovie.Finish(false);
    loaded->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(loaded->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    loaded->FinishData();
    loaded->SetDataComplete(true, loaded->Version());
    std::vector<std::string> log;
    SetPlayerTraceObserver([&log](const char* line) { log.emplace_back(line); });
    const std::string draw = Set("b", NewBitmap({"30", "20", "false", "0"})) + Call0("b", "draw", {"@" + Get("box")}) +
                             Call0("b", "getPixel", {"5", "5"});
    EXPECT_EQ(play.Run("", draw), (std::vector<std::string>{"-5", "0"}));
    const std::string blocked = "[security] Blocking insecure request for http://www.guest.example/guest.dwz "
                                "requested by http://www.owner.example/root.dwz\n";
    EXPECT_EQ(std::count(log.begin(), log.end(), blocked), 1);
    SetPlayerTraceObserver(nullptr);
    // The guest's grant lets the owner's code read it; the box's pixels arrive.
    domains.guest->grants.push_back(DomainGrant::Named("http://www.owner.example", false));
    EXPECT_EQ(play.Run("", draw), (std::vector<std::string>{"0", std::to_string(0x336699)}));
}

// forceSmoothing on a clip smooths the bitmaps shown below it on the stage: scaled sixteen times,
// two texels meet in a ramp instead of an edge.
TEST(BitmapDataTest, ForceSmoothingSmoothsTheBitmapsBelowTheClip) {
    MoviePlay play(BitmapMovie(8));
    constexpr int32_t kWidth = 400, kHeight = 300;  // the movie's stage, one pixel a pixel
    MemoryCanvas canvas;
    ASSERT_TRUE(canvas.Allocate(kWidth, kHeight));
    DisplayList* list = play.player.GetDisplayList();
    list->SetCamera(play.movie().FrameRect(), SRECT{0, kWidth, 0, kHeight}, CorePlayer::kQualityHigh,
                    DisplayList::kShowAll);
    DisplayRenderer renderer(list);
    EXPECT_EQ(play.Run("", Set("b", NewBitmap({"2", "1", "false", "16711680"})) +
                               Call0("b", "setPixel", {"1", "0", "255"}) +
                               Method("box", "attachBitmap", {"@" + Get("b"), "5"}) + "pop\n" +
                               SetMember("box", "_xscale", "push 1600\n") + SetMember("box", "_yscale", "push 1600\n") +
                               Trace(Get("box.forceSmoothing"))),
              (std::vector<std::string>{"0", "false"}));
    // Pixels of the bitmap's middle row that are neither texel's colour.
    const auto mixed = [&] {
        renderer.UpdateScreen(&canvas, 0xFFFFFF);
        int32_t count = 0;
        for (int32_t x = 0; x < 32; ++x) {
            const uint32_t p = canvas.Pixel(x, 8) & 0xFFFFFFu;
            count += p != 0xFF0000u && p != 0x0000FFu;
        }
        return count;
    };
    EXPECT_EQ(mixed(), 0);
    EXPECT_EQ(play.Run("", SetMember("box", "forceSmoothing", "push true\n") + Trace(Get("box.forceSmoothing"))),
              (std::vector<std::string>{"true"}));
    EXPECT_GE(mixed(), 8);
    play.Run("", SetMember("box", "forceSmoothing", "push 0\n"));
    EXPECT_EQ(mixed(), 0);
}

TEST(BitmapDataTest, AttachedBitmapsShowTheirPixelsAndFollowTheirChanges) {
    MoviePlay play(BitmapMovie(8));
    // A 4 x 4 red bitmap attached inside the box clip, drawn with the clip into d.
    const std::string drawBox = Call0("d", "fillRect", {Rect(0, 0, 24, 12), "0"}) + Call0("d", "draw", {"\"box\""});
    EXPECT_EQ(play.Run("", Set("d", NewBitmap({"24", "12", "false", "0"})) +
                               Set("b", NewBitmap({"4", "4", "false", "16711680"})) +
                               Trace(Method("box", "attachBitmap", {"@" + Get("b"), "5"}) + "typeOf\n") + drawBox),
              (std::vector<std::string>{"undefined", "0", "0"}));
    const auto expectBox = [&](uint32_t corner, const char* what) {
        const Pixels d = PixelsOf(play, "d");
        int32_t wrong = 0;
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 24; ++x) {
                uint32_t want = x < 20 && y < 10 ? 0xFF336699u : 0xFF000000u;
                if (x < 4 && y < 4) want = 0xFFFF0000u;
                if (x == 0 && y == 0) want = corner;
                wrong += d.at(x, y) != want;
            }
        EXPECT_EQ(wrong, 0) << what;
    };
    {
        SObject* box = play.Object("/box");
        ASSERT_NE(box, nullptr);
        SObject* shown = box->FindChild(16389);
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(shown->m_character, nullptr);
        EXPECT_EQ(shown->m_character->type, SCharacter::kBitmapObject);
        EXPECT_EQ(shown->m_character->bounds.xmax, 80);
    }
    expectBox(0xFFFF0000u, "attached");
    play.Run("", Call0("b", "setPixel32", {"0", "0", "double:4278255360"}) + drawBox);
    expectBox(0xFF00FF00u, "a pixel written after attaching");
    // Another bitmap at the same depth replaces it; a depth below -16384 attaches nothing.
    play.Run("",
             Method("box", "attachBitmap", {"@" + NewBitmap({"1", "1", "false", "255"}), "5", "\"never\"", "true"}) +
                 "pop\n" + Method("box", "attachBitmap", {"@" + NewBitmap({"30", "30", "false", "255"}), "-16385"}) +
                 "pop\n" + drawBox);
    const Pixels d = PixelsOf(play, "d");
    EXPECT_EQ(d.at(0, 0), 0xFF0000FFu);
    EXPECT_EQ(d.at(1, 1), 0xFF336699u);
    EXPECT_EQ(d.at(21, 11), 0xFF000000u);
}

TEST(BitmapDataTest, SplitCopiesOntoThemselvesReadTheirOwnPixels) {
    // A machine of several cores whose pool splits large copies into bands.
    SetPhysicalCoreCountForTesting(16);
    auto pool = std::make_unique<BackgroundThreadPool>(nullptr);
    SetFilterEnvironment({pool.get(), nullptr});
    MoviePlay play(BitmapMovie(8));
    play.Run("", Set("d", NewBitmap({"400", "400", "false", "0"})) + Call0("d", "noise", {"5"}));
    const Pixels before = PixelsOf(play, "d");
    play.Run("", Method("d", "copyPixels", {"@" + Get("d"), Rect(0, 1, 400, 399), Point(0, 0)}) + "pop\n");
    const Pixels after = PixelsOf(play, "d");
    int32_t wrong = 0;
    for (int32_t y = 0; y < 399; ++y)
        for (int32_t x = 0; x < 400; ++x) wrong += after.at(x, y) != before.at(x, y + 1);
    EXPECT_EQ(wrong, 0);
    SetFilterEnvironment({});
    pool.reset();
    SetPhysicalCoreCountForTesting(0);
}

TEST(BitmapDataTest, VersionRulesAndClampsOfTheOperations) {
    // threshold's colour is premultiplied from version 9 on.
    for (const auto& [version, stored] : {std::pair<uint8_t, uint32_t>{8, 0x80FF0000u}, {9, 0x80800000u}}) {
        MoviePlay play(BitmapMovie(version));
        play.Run("", Set("d", NewBitmap({"2", "2"})) + Set("s", NewBitmap({"2", "2", "true", "0"})) +
                         Method("d", "threshold",
                                {"@" + Get("s"), Rect(0, 0, 2, 2), Point(0, 0), "\"==\"", "0", "double:2164195328"}) +
                         "pop\n");
        EXPECT_EQ(PixelsOf(play, "d").at(1, 1), stored) << int(version);
    }
    MoviePlay play(BitmapMovie(8));
    EXPECT_EQ(
        play.Run(
            "",
            Set("a", NewBitmap({"16", "16", "false", "0"})) + Set("b", NewBitmap({"16", "16", "false", "0"})) +
                Call0("a", "perlinNoise", {"8", "8", "100", "3", "false", "true"}) +
                Call0("b", "perlinNoise", {"8", "8", "30", "3", "false", "true"}) +
                Call0("a", "compare", {"@" + Get("b")}) +
                // One offsets object moves every octave.
                Set("o", New("Object", {})) + SetMember("o", "x", "push 3\n") + SetMember("o", "y", "push 4\n") +
                Set("list", Args({"@" + Get("o"), "@" + Get("o")}) + "initArray\n") +
                Call0("a", "perlinNoise", {"8", "8", "2", "3", "false", "true", "7", "false", "@" + Get("o")}) +
                Call0("b", "perlinNoise", {"8", "8", "2", "3", "false", "true", "7", "false", "@" + Get("list")}) +
                Call0("a", "compare", {"@" + Get("b")}) +
                // hitTest thresholds clamp to 255 (300 would be 44 in 8 bits): only full alpha
                // passes it, an alpha of 254 does not.
                Set("h", NewBitmap({"4", "4"})) + Call0("h", "setPixel32", {"1", "1", "double:4278190079"}) +
                Call0("h", "hitTest", {Point(0, 0), "300", Point(0, 0)}) +
                Call0("h", "hitTest", {Point(0, 0), "300", Point(1, 1)}) +
                Call0("h", "hitTest", {"5", "1", Point(1, 1)}) + Call0("h", "hitTest", {Point(0, 0), "1", "5"}) +
                // Failures of the copying operations.
                Call0("h", "copyPixels", {"5", Rect(0, 0, 1, 1), Point(0, 0)}) +
                Call0("h", "copyPixels", {"@" + Get("h"), "5", Point(0, 0)}) +
                Call0("h", "applyFilter", {"@" + Get("h"), Rect(0, 0, 1, 1), Point(0, 0), "@" + New("Object", {})}) +
                Call0("h", "generateFilterRect", {Rect(0, 0, 1, 1), "@" + New("Object", {})}) +
                Call0("h", "generateFilterRect", {"5", "@" + New("Object", {})})),
        (std::vector<std::string>{"0", "0", "0", "0", "0", "0", "0", "true", "false", "-2", "-3", "-2", "-4", "-5",
                                  "-2", "-1"}));
}

// A bitmap drawn enlarged with smoothing shows colours between its pixels'; without, only its own.
TEST(BitmapDataTest, SmoothedDrawsBlendBetweenThePixels) {
    MoviePlay play(BitmapMovie(8));
    const std::string scale = "@" + NewAt("zorvel.geom.Matrix", {"8", "0", "0", "8", "0", "0"});
    play.Run("", Set("p", NewBitmap({"2", "1", "false", "0"})) + Call0("p", "setPixel", {"1", "0", "16777215"}) +
                     Set("s", NewBitmap({"16", "8", "false", "0"})) +
                     Call0("s", "draw", {"@" + Get("p"), scale, "undefined", "undefined", "undefined", "true"}) +
                     Set("h", NewBitmap({"16", "8", "false", "0"})) +
                     Call0("h", "draw", {"@" + Get("p"), scale, "undefined", "undefined", "undefined", "false"}));
    auto between = [&](const char* name) {
        const Pixels pixels = PixelsOf(play, name);
        int32_t n = 0;
        for (int32_t x = 0; x < pixels.width; ++x) {
            const uint32_t v = pixels.at(x, 4) & 0xFF;
            n += v != 0 && v != 255 ? 1 : 0;
        }
        return n;
    };
    EXPECT_GT(between("s"), 0);
    EXPECT_EQ(between("h"), 0);
}

// A filter follows the calling movie's version: a glow whose work plane is wider than 2880
// pixels (the bitmap limit up to version 9) is refused in a version-9 movie, applied in a
// version-10 one, though its output fits both.
TEST(BitmapDataTest, FiltersFollowTheCallingMoviesVersion) {
    for (const auto& [version, result] : {std::pair<uint8_t, const char*>{9, "-6"}, {10, "0"}}) {
        MoviePlay play(BitmapMovie(version));
        EXPECT_EQ(play.Run("", Set("s", NewBitmap({"2876", "1", "true", "double:4294901760"})) +
                                   Set("d", NewBitmap({"2880", "3"})) +
                                   Set("f", NewAt("zorvel.filters.GlowFilter", {"255", "1", "2", "1"})) +
                                   Call0("d", "applyFilter",
                                         {"@" + Get("s"), Rect(0, 0, 2876, 1), Point(0, 0), "@" + Get("f")})),
                  std::vector<std::string>{result})
            << "version " << int{version};
    }
}

TEST(BitmapDataTest, DisplacementFilterMovesPixelsByItsMapBitmap) {
    MoviePlay play(BitmapMovie(8));
    // The map's red channel is 130: two pixels to the right at scale 256; green 128: no move.
    play.Run("", Set("s", NewBitmap({"16", "8", "false", "0"})) + Call0("s", "noise", {"9"}) +
                     Set("d", NewBitmap({"16", "8", "false", "0"})) +
                     Set("m", NewBitmap({"16", "8", "false", "double:4286742528"})) +
                     Set("f", NewAt("zorvel.filters.DisplacementMapFilter",
                                    {"@" + Get("m"), Point(0, 0), "1", "2", "256", "256", "\"clamp\""})) +
                     Method("d", "applyFilter", {"@" + Get("s"), Rect(0, 0, 16, 8), Point(0, 0), "@" + Get("f")}) +
                     "pop\n");
    const Pixels source = PixelsOf(play, "s"), moved = PixelsOf(play, "d");
    ASSERT_EQ(moved.width, 16);
    int32_t wrong = 0;
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x) wrong += moved.at(x, y) != source.at(std::min(x + 2, 15), y);
    EXPECT_EQ(wrong, 0);
    // Each reading is a new object on the one bitmap; disposing one empties the filter's map too.
    EXPECT_EQ(
        play.Run("", Set("a", Get("f.mapBitmap")) + Set("b", Get("f.mapBitmap")) +
                         Trace(Get("a") + Get("b") + "strictEquals\n") + Trace(Get("a.width")) +
                         Call0("a", "dispose", {}) + Trace(Get("b.width")) +
                         Call0("d", "applyFilter", {"@" + Get("s"), Rect(0, 0, 16, 8), Point(0, 0), "@" + Get("f")}) +
                         Trace(Get("m.width")) + SetMember("f", "mapBitmap", "push 5\n") +
                         Trace(Get("f.mapBitmap.width"))),
        (std::vector<std::string>{"false", "16", "-1", "-1", "0", "-1", "-1"}));
    // Without a map nothing moves: the source comes through as it is.
    const Pixels unmoved = PixelsOf(play, "d");
    EXPECT_EQ(unmoved.values, source.values);
    EXPECT_EQ(play.Run("", Trace(NewAt("zorvel.filters.DisplacementMapFilter", {}) +
                                 "push \"mapBitmap\"\ngetMember\ntypeOf\n") +
                               SetMember("f", "mapBitmap", NewBitmap({"2", "2"})) + Trace(Get("f.mapBitmap.width")) +
                               Trace(Get("f") + "push \"clone\"\ngetMember\n" + "typeOf\n") +
                               Set("g", Method("f", "clone", {})) + Trace(Get("g.mapBitmap.height"))),
              (std::vector<std::string>{"undefined", "2", "function", "2"}));
}

}  // namespace
