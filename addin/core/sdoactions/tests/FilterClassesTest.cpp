// The filter classes of zorvel.filters run from legacy code: constructor defaults and arguments,
// each property's conversion at its edges, matrices, clones, and filter objects made from native
// filters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "MoviePlay.h"
#include "NativeCalls.h"
#include "PlayerTraceLines.h"
#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/FilterList.h"
#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeFilterClasses.h"
#include "core/splay/DwzTags.h"

namespace {

using namespace NativeCalls;

std::string NewFilter(const std::string& name, std::initializer_list<std::string> args) {
    return NewAt("zorvel.filters." + name, args);
}

// Traces each named member of the variable.
std::string TraceOf(const std::string& variable, std::initializer_list<const char*> members) {
    std::string code;
    for (const char* m : members) code += Trace(Get(variable + "." + m));
    return code;
}

std::string Equals(const std::string& value, const std::string& operand) {
    return Trace(value + "push " + operand + "\nequals2\n");
}

std::string Array(std::initializer_list<std::string> elements) { return Args(elements) + "initArray\n"; }

std::string Ones(int32_t n) {
    std::string code;
    for (int32_t i = 0; i < n; ++i) code += "push 1\n";
    return code + "push " + std::to_string(n) + "\ninitArray\n";
}

struct Case {
    const char* what;
    std::string code;
    std::vector<std::string> traced;
};

TEST(FilterClassesTest, PropertiesConvertAsTheirKindsSay) {
    const Case cases[] = {
        {"default angle is the stored 0.785398163 radians",
         Set("f", NewFilter("DropShadowFilter", {})) + Equals(Get("f.angle"), "double:44.99999997722789") +
             SetMember("f", "angle", "push 45\n") + Equals(Get("f.angle"), "45") +
             Set("g", NewFilter("DropShadowFilter", {"4", "45"})) + Equals(Get("g.angle"), "45"),
         {"true", "true", "true"}},
        {"angles wrap keeping their sign",
         Set("f", NewFilter("DropShadowFilter", {})) + SetMember("f", "angle", "push 400\n") + Trace(Get("f.angle")) +
             SetMember("f", "angle", "push -30\n") + Trace(Get("f.angle")),
         {"40", "-30"}},
        {"alpha clamps and keeps whole 1/255 steps",
         Set("f", NewFilter("DropShadowFilter", {})) + SetMember("f", "alpha", "push 2\n") + Trace(Get("f.alpha")) +
             SetMember("f", "alpha", "push -1\n") + Trace(Get("f.alpha")) +
             SetMember("f", "alpha", "push double:0.5\n") + Trace(Get("f.alpha") + "push 255\nmultiply\n"),
         {"1", "0", "127"}},
        {"blur, quality and strength clamp",
         Set("f", NewFilter("DropShadowFilter", {})) + SetMember("f", "blurX", "push 300\n") +
             SetMember("f", "quality", "push 20\n") + SetMember("f", "strength", "push 1000\n") +
             TraceOf("f", {"blurX", "quality", "strength"}) + SetMember("f", "quality", "push -3\n") +
             SetMember("f", "strength", "push double:0.001\n") + TraceOf("f", {"quality", "strength"}),
         {"255", "15", "255", "0", "0"}},
        {"a colour keeps its alpha byte",
         Set("f", NewFilter("GlowFilter", {})) + SetMember("f", "alpha", "push double:0.5\n") +
             SetMember("f", "color", "push 305419896\n") + Trace(Get("f.color")) +
             Trace(Get("f.alpha") + "push 255\nmultiply\n"),
         {"3430008", "127"}},
        {"hideObject is stored inverted and read back as given",
         Set("f", NewFilter("DropShadowFilter", {})) + Trace(Get("f.hideObject")) +
             SetMember("f", "hideObject", "push true\n") + Trace(Get("f.hideObject")),
         {"false", "true"}},
        {"bevel types compare exactly",
         Set("f", NewFilter("BevelFilter", {})) + Trace(Get("f.type")) + SetMember("f", "type", "push \"flat\"\n") +
             Trace(Get("f.type")) + SetMember("f", "type", "push \"outer\"\n") + Trace(Get("f.type")) +
             SetMember("f", "type", "push \"INNER\"\n") + Trace(Get("f.type")),
         {"inner", "full", "outer", "full"}},
        {"gradient entries: at most 16 colours, ratios only shrink them",
         [] {
             std::string twenty;
             for (int i = 0; i < 20; ++i) twenty += "push " + std::to_string(i) + "\n";
             twenty += "push 20\ninitArray\n";
             return Set("f", NewFilter("GradientGlowFilter", {})) + Trace(Get("f.colors.length")) +
                    SetMember("f", "colors", twenty) + Trace(Get("f.colors.length")) + Trace(Get("f.alphas.length")) +
                    SetMember("f", "ratios", Array({"0", "300", "-5"})) + Trace(Get("f.colors.length")) +
                    Trace(Method("f.ratios", "join", {})) + SetMember("f", "alphas", Array({"double:0.5"})) +
                    Trace(Method("f.alphas", "join", {}));
         }(),
         {"0", "16", "16", "3", "0,255,0", "0.501960784313725,1,1"}},
        {"a getter on another filter class's object reads nothing",
         Set("b", NewFilter("BlurFilter", {})) +
             SetMember("b", "__proto__", Get("zorvel.filters.DropShadowFilter.prototype")) +
             Trace(Get("b.distance") + "typeOf\n"),
         {"undefined"}},
        {"blur defaults and arguments",
         Set("b", NewFilter("BlurFilter", {})) + TraceOf("b", {"blurX", "blurY", "quality"}) +
             Set("c", NewFilter("BlurFilter", {"8", "double:2.5", "3"})) + TraceOf("c", {"blurX", "blurY", "quality"}),
         {"4", "4", "1", "8", "2.5", "3"}},
        {"a setter's object argument converts through valueOf",
         Set("v", New("Object", {})) + SetMember("v", "valueOf", "defineFunction \"\" vEnd\npush 7\nreturn\nvEnd:\n") +
             Set("b", NewFilter("BlurFilter", {})) + SetMember("b", "blurX", Get("v")) + Trace(Get("b.blurX")),
         {"7"}},
        {"convolution divisor from the weights or the argument; matrix fitted to its sides",
         Set("c", NewFilter("ConvolutionFilter", {"3", "3", "@" + Ones(9)})) + Trace(Get("c.divisor")) +
             Set("d", NewFilter("ConvolutionFilter", {"3", "3", "@" + Ones(9), "2"})) + Trace(Get("d.divisor")) +
             SetMember("d", "matrixX", "push 20\n") + Trace(Get("d.matrixX")) + SetMember("d", "matrixX", "push 3\n") +
             SetMember("d", "matrix", Array({"1", "2", "3", "4"})) + Trace(Get("d.matrix.length")) +
             Trace(Method("d.matrix", "join", {})) + SetMember("d", "matrix", Ones(12)) + Trace(Get("d.matrix.length")),
         {"9", "2", "15", "9", "1,2,3,4,0,0,0,0,0", "12"}},
        {"convolution sides given to the constructor are read signed",
         Set("c", NewFilter("ConvolutionFilter", {"-3", "2"})) + TraceOf("c", {"matrixX", "matrixY", "matrix.length"}) +
             Set("d", NewFilter("ConvolutionFilter", {"40", "-1"})) + TraceOf("d", {"matrixX", "matrixY"}),
         {"0", "2", "0", "15", "0"}},
        {"convolution defaults",
         Set("c", NewFilter("ConvolutionFilter", {})) +
             TraceOf("c", {"matrixX", "matrixY", "divisor", "bias", "preserveAlpha", "clamp", "color", "alpha"}) +
             Trace(Get("c.matrix.length")),
         {"0", "0", "1", "0", "true", "true", "0", "0", "0"}},
        {"colour matrix: a short array fills with 0, a number changes nothing",
         Set("m", NewFilter("ColorMatrixFilter", {"@" + Array({"2", "0", "0", "0", "0"})})) +
             Trace(Get("m.matrix.length")) + Trace(Method("m.matrix", "join", {})) +
             SetMember("m", "matrix", "push 5\n") + Trace(Get("m.matrix") + "push 0\ngetMember\n") +
             Set("i", NewFilter("ColorMatrixFilter", {})) + Trace(Method("i.matrix", "join", {})),
         {"20", "2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", "2", "1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,1,0"}},
        {"displacement scales clamp, modes compare exactly, the point defaults to 0, 0",
         Set("d", NewFilter("DisplacementMapFilter", {})) + SetMember("d", "scaleX", "push 100000\n") +
             SetMember("d", "scaleY", "push -100000\n") + TraceOf("d", {"scaleX", "scaleY", "mode"}) +
             SetMember("d", "mode", "push \"CLAMP\"\n") + Trace(Get("d.mode")) +
             SetMember("d", "mode", "push \"ignore\"\n") + Trace(Get("d.mode")) +
             TraceOf("d", {"mapPoint.x", "mapPoint.y"}) +
             SetMember("d", "mapPoint",
                       [] {
                           return New("Object", {}) +
                                  "pushDuplicate\npush \"x\"\npush 3\nsetMember\npushDuplicate\npush \"y\"\npush "
                                  "-4\nsetMember\n";
                       }()) +
             TraceOf("d", {"mapPoint.x", "mapPoint.y"}) + Trace(Get("d.mapBitmap") + "typeOf\n"),
         {"65535", "-65535", "wrap", "wrap", "ignore", "0", "0", "3", "-4", "undefined"}},
        {"clones are distinct objects of the same class and values",
         Set("b", NewFilter("BlurFilter", {"5"})) + Set("k", Method("b", "clone", {})) +
             SetMember("k", "blurX", "push 9\n") + TraceOf("b", {"blurX"}) + TraceOf("k", {"blurX", "blurY"}) +
             Trace(Get("k") + Get("zorvel.filters.BlurFilter") + "instanceOf\n") +
             Trace(Get("k") + Get("b") + "strictEquals\n"),
         {"5", "9", "4", "true", "false"}},
        {"gradient entries from an array-like object read its first 16 elements however long it says it is",
         Set("o", New("Object", {})) + SetMember("o", "length", "push 16000000\n") + SetMember("o", "0", "push 255\n") +
             SetMember("o", "15", "push 65280\n") + Set("g", NewFilter("GradientGlowFilter", {})) +
             SetMember("g", "colors", Get("o")) + Trace(Get("g.colors.length")) + Trace(Get("g.colors.0")) +
             Trace(Get("g.colors.15")) + Trace(Get("g.colors.1")),
         {"16", "255", "65280", "0"}},
        {"gradient entries constructed without alphas keep a new filter's alpha bytes, 0",
         Set("g", NewFilter("GradientGlowFilter", {"4", "45", "@" + Array({"255", "65280"})})) +
             Trace(Method("g.alphas", "join", {})) +
             Set("h", NewFilter("GradientGlowFilter", {"4", "45", "@" + Array({"255"}), "\"none\""})) +
             Trace(Method("h.alphas", "join", {})),
         {"0,0", "0"}},
        {"the gradient bevel shares its class's members",
         Set("g", NewFilter("GradientBevelFilter", {"6", "90", "@" + Array({"255", "65280"}), "@" + Array({"1"}),
                                                    "@" + Array({"0", "255"})})) +
             TraceOf("g", {"distance", "angle", "type"}) + Trace(Method("g.alphas", "join", {})) +
             Trace(Get("g") + Get("zorvel.filters.GradientBevelFilter") + "instanceOf\n"),
         {"6", "90", "inner", "1,1", "true"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ActionRun::Lines(8, c.code), c.traced) << c.what;
}

TEST(FilterClassesTest, NativeFiltersBecomeObjectsOfTheirClassHoldingACopy) {
    ActionInterpreter in;
    BlurBitmapFilter blur;
    blur.blurX = 12;
    blur.quality = 2;
    ScriptAtom made;
    ASSERT_TRUE(MakeLegacyFilterObject(&in, blur, &made));
    in.SetMember(ScriptAtom::FromObjectPtr(in.Global()), "made", made);
    EXPECT_EQ(ActionRun::Lines(8,
                               TraceOf("made", {"blurX", "quality"}) +
                                   Trace(Get("made") + Get("zorvel.filters.BlurFilter") + "instanceOf\n") +
                                   SetMember("made", "blurX", "push 3\n") + TraceOf("made", {"blurX"}),
                               &in),
              (std::vector<std::string>{"12", "2", "true", "3"}));
    // The object holds its own copy: the native filter is untouched.
    EXPECT_EQ(blur.blurX, 12);
    ASSERT_NE(LegacyFilterOf(made), nullptr);
    EXPECT_EQ(static_cast<const BlurBitmapFilter*>(LegacyFilterOf(made))->blurX, 3);

    // Once script has replaced the package, the object is plain and holds nothing.
    ActionRun::Lines(8, SetMember("zorvel", "filters", New("Object", {})), &in);
    ScriptAtom plain;
    EXPECT_FALSE(MakeLegacyFilterObject(&in, blur, &plain));
    ASSERT_TRUE(plain.IsObject());
    EXPECT_EQ(LegacyFilterOf(plain), nullptr);
    EXPECT_EQ(plain.GetObject()->NativeData(), nullptr);
}

// "a" shows a 400 x 400 twip box.
std::vector<uint8_t> BoxClipMovie() {
    constexpr uint16_t kBox = 1, kClip = 2;
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSolidBox(kBox, 400, 400, 0xFF336699u);
    DwzWriter clip(8, SRECT{}, 0);
    clip.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    clip.ShowFrame();
    movie.DefineSprite(kClip, clip);
    const std::string a = "a";
    movie.PlaceObject2(1, kClip, nullptr, nullptr, &a);
    movie.ShowFrame();
    return movie.Finish(false);
}

TEST(FilterClassesTest, ClipFiltersAndCacheAsBitmapLiveOnTheClipsSurface) {
    MoviePlay play(BoxClipMovie());
    SObject* a = play.Object("/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(play.Run("", Trace(Get("a.filters.length")) + Trace(Get("a.cacheAsBitmap"))),
              (std::vector<std::string>{"0", "false"}));
    EXPECT_EQ(a->m_cachedSurface, nullptr);
    // Elements that are no filters are passed over (an object of another type is told, with its
    // type); the clip keeps copies.
    PlayerTraceLines trace;
    EXPECT_EQ(play.Run("", SetMember("a", "filters",
                                     Array({"@" + NewFilter("BlurFilter", {"8", "8", "2"}), "@" + New("Object", {}),
                                            "@" + NewFilter("GlowFilter", {})})) +
                               Set("f", Get("a.filters")) + Trace(Get("f.length")) + Trace(Get("f.0.blurX")) +
                               Trace(Get("f.0") + Get("zorvel.filters.BlurFilter") + "instanceOf\n") +
                               Trace(Get("f.1") + Get("zorvel.filters.GlowFilter") + "instanceOf\n") +
                               SetMember("f.0", "blurX", "push 1\n") + Trace(Get("a.filters.0.blurX"))),
              (std::vector<std::string>{"2", "8", "true", "true", "8"}));
    EXPECT_TRUE(trace.Has("Invalid ScriptObject for GetFilter fall : 0\n"));
    // Its filters cache it as a bitmap.
    EXPECT_EQ(play.Run("", Trace(Get("a.cacheAsBitmap"))), (std::vector<std::string>{"true"}));
    auto* surface = static_cast<CachedDisplaySurface*>(a->m_cachedSurface);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->Surface().filters.count, 2);
    EXPECT_NE(surface->Surface().reasons & CachedDisplaySurface::kActiveReasons, 0u);
    // Cached as a bitmap, the clip keeps its surface when its filters go, until that is undone.
    EXPECT_EQ(play.Run("", SetMember("a", "cacheAsBitmap", "push true\n") + SetMember("a", "filters", Array({})) +
                               Trace(Get("a.filters.length")) + Trace(Get("a.cacheAsBitmap"))),
              (std::vector<std::string>{"0", "true"}));
    EXPECT_NE(surface->Surface().reasons & CachedDisplaySurface::kActiveReasons, 0u);
    play.Run("", SetMember("a", "cacheAsBitmap", "push false\n"));
    EXPECT_EQ(surface->Surface().reasons & CachedDisplaySurface::kActiveReasons, 0u);
}

}  // namespace
