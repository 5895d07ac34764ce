// The MovieClip members that read and convert geometry and make clips: bounds in a clip's own
// space and in another's, point conversion in place, attachMovie and createEmptyMovieClip with
// their depths and results, and the 32-bit conversion their depths go through.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MoviePlay.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/splay/DwzTags.h"

namespace {

constexpr uint16_t kBox = 1;
constexpr uint16_t kInner = 2;
constexpr uint16_t kOuter = 3;
constexpr uint16_t kButtonId = 4;

// "a" at (210, 40) twips holds "b", which shows a 400 x 200 twip box; the sprite of "a" is
// exported as "boxClip"; a button showing the same box lies above "b".
std::vector<uint8_t> GeometryMovie(uint8_t version) {
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSolidBox(kBox, 400, 200, 0xFF996633u);
    DwzWriter inner(version, SRECT{}, 0);
    inner.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    inner.ShowFrame();
    movie.DefineSprite(kInner, inner);
    DwzButtonRecord face;
    face.states = 0x0F;
    face.id = kBox;
    face.depth = 1;
    movie.DefineButton2(kButtonId, false, {face}, {});
    DwzWriter outer(version, SRECT{}, 0);
    const std::string b = "b", a = "a";
    outer.PlaceObject2(1, kInner, nullptr, nullptr, &b);
    outer.PlaceObject2(2, kButtonId, nullptr, nullptr, nullptr);
    outer.ShowFrame();
    movie.DefineSprite(kOuter, outer);
    movie.Tag(kTagExportAssets, {1, 0, kOuter, 0, 'b', 'o', 'x', 'C', 'l', 'i', 'p', 0});
    GeomMatrix at;
    GeomMatrix::SetTranslation(210, 40, &at, nullptr);
    movie.PlaceObject2(1, kOuter, &at, nullptr, &a);
    movie.ShowFrame();
    return movie.Finish(false);
}

// Traces the four bounds of the expression's result.
std::string TraceBounds(const std::string& call) {
    std::string code = call + "\n";
    for (const char* name : {"xMin", "xMax", "yMin", "yMax"})
        code += "pushDuplicate\npush \"" + std::string(name) + "\"\ngetMember\ntrace\n";
    return code + "pop\n";
}

std::string CallOn(const std::string& clip, const std::string& method, const std::string& args, int32_t argc) {
    return args + "push " + std::to_string(argc) + "\npush \"" + clip + "\"\ngetVariable\npush \"" + method +
           "\"\ncallMethod\n";
}

TEST(ClipGeometryTest, BoundsInOwnAndOtherSpaces) {
    MoviePlay play(GeometryMovie(8));
    struct Case {
        std::string call;
        std::vector<std::string> bounds;
    };
    const Case cases[] = {
        {CallOn("a", "getBounds", "", 0), {"0", "20", "0", "10"}},
        {CallOn("a", "getBounds", "push \"a\"\ngetVariable\n", 1), {"0", "20", "0", "10"}},
        {CallOn("a", "getBounds", "push \"_root\"\ngetVariable\n", 1), {"10.5", "30.5", "2", "12"}},
        {CallOn("a", "getRect", "push \"_root\"\ngetVariable\n", 1), {"10.5", "30.5", "2", "12"}},
        // The path as a text, from the clip.
        {CallOn("a.b", "getBounds", "push \"_parent\"\n", 1), {"0", "20", "0", "10"}},
    };
    for (const Case& c : cases) EXPECT_EQ(play.Run("", TraceBounds(c.call)), c.bounds) << c.call;
    // An unknown space gives nothing.
    EXPECT_EQ(play.Run("", CallOn("a", "getBounds", "push \"nowhere\"\n", 1) + "trace\n"),
              std::vector<std::string>{"undefined"});
    // An empty clip reports the empty marker in every field.
    const std::string make = CallOn("_root", "createEmptyMovieClip", "push 3\npush \"e\"\n", 2) + "pop\n";
    const std::vector<std::string> empty(4, "6710886.35");
    EXPECT_EQ(play.Run("", make + TraceBounds(CallOn("e", "getBounds", "push \"e\"\ngetVariable\n", 1))), empty);
}

// getBounds counts a drawing's strokes, getRect only its outline.
TEST(ClipGeometryTest, BoundsCountStrokesAndRectanglesDoNot) {
    MoviePlay play(GeometryMovie(8));
    const std::string draw = CallOn("_root", "createEmptyMovieClip", "push 3\npush \"d\"\n", 2) + "pop\n" +
                             CallOn("d", "lineStyle", "push 100\npush 0\npush 10\n", 3) + "pop\n" +
                             CallOn("d", "moveTo", "push 0\npush 0\n", 2) + "pop\n" +
                             CallOn("d", "lineTo", "push 0\npush 100\n", 2) + "pop\n" +
                             CallOn("d", "lineTo", "push 50\npush 100\n", 2) + "pop\n";
    EXPECT_EQ(play.Run("", draw + TraceBounds(CallOn("d", "getRect", "", 0))),
              (std::vector<std::string>{"0", "100", "0", "50"}));
    EXPECT_EQ(play.Run("", TraceBounds(CallOn("d", "getBounds", "", 0))),
              (std::vector<std::string>{"-5", "105", "-5", "55"}));
}

TEST(ClipGeometryTest, PointsConvertInPlaceOnlyWhenWellFormed) {
    MoviePlay play(GeometryMovie(8));
    const auto convert = [&](const std::string& clip, const std::string& method, const std::string& x,
                             const std::string& extraArgs, int32_t argc) {
        const std::string point = "push \"p\"\npush \"x\" " + x + " \"y\" double:0.5 2\ninitObject\nsetVariable\n";
        return play.Run("", point + extraArgs + "push \"p\"\ngetVariable\n" + CallOn(clip, method, "", argc).substr(0) +
                                "pop\npush \"p\"\ngetVariable\npush "
                                "\"x\"\ngetMember\ntrace\npush \"p\"\ngetVariable\npush \"y\"\ngetMember\ntrace\n");
    };
    // 10.07 pixels are 201 twips (201.4 truncated): the root's identity gives 10.05.
    EXPECT_EQ(convert("_root", "localToGlobal", "double:10.07", "", 1), (std::vector<std::string>{"10.05", "0.5"}));
    EXPECT_EQ(convert("a", "localToGlobal", "1", "", 1), (std::vector<std::string>{"11.5", "2.5"}));
    EXPECT_EQ(convert("a", "globalToLocal", "double:11.5", "", 1), (std::vector<std::string>{"1", "-1.5"}));
    // Two arguments, or an x that is a text: unchanged.
    EXPECT_EQ(convert("a", "localToGlobal", "1", "push 7\n", 2), (std::vector<std::string>{"1", "0.5"}));
    EXPECT_EQ(convert("a", "localToGlobal", "\"1\"", "", 1), (std::vector<std::string>{"1", "0.5"}));
}

TEST(ClipGeometryTest, AttachMovieDepthsAndResults) {
    for (uint8_t version : {uint8_t{5}, uint8_t{6}}) {
        MoviePlay play(GeometryMovie(version));
        SObject* root = play.movie().RootObject();
        const auto attach = [&](const std::string& linkage, const std::string& name, const std::string& depth) {
            return play.Run("", CallOn("_root", "attachMovie",
                                       "push " + depth + "\npush \"" + name + "\"\npush \"" + linkage + "\"\n", 3) +
                                    "typeOf\ntrace\n");
        };
        const std::string result = version >= 6 ? "movieclip" : "undefined";
        EXPECT_EQ(attach("boxClip", "n", "5"), std::vector<std::string>{result});
        SObject* first = root->FindChild(16389);
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->m_name, "n");
        // The same depth again replaces the clip.
        EXPECT_EQ(attach("boxClip", "m", "5"), std::vector<std::string>{result});
        ASSERT_NE(root->FindChild(16389), nullptr);
        EXPECT_STREQ(root->FindChild(16389)->m_name, "m");
        if (version >= 6) EXPECT_EQ(play.Run("", "push \"m.b\"\ngetVariable\ntypeOf\ntrace\n")[0], "movieclip");
        // An unknown linkage name places nothing.
        EXPECT_EQ(attach("nothing", "z", "6"), std::vector<std::string>{"undefined"});
        EXPECT_EQ(root->FindChild(16390), nullptr);
        // Below the lowest script depth only older content may attach.
        EXPECT_EQ(attach("boxClip", "deep", "-20000"), std::vector<std::string>{"undefined"});
        EXPECT_EQ(root->FindChild(-20000 + 16384) != nullptr, version <= 5) << int(version);
    }
}

TEST(ClipGeometryTest, AttachMovieCopiesTheInitObject) {
    MoviePlay play(GeometryMovie(8));
    const std::string code = "push \"v\" 7 1\ninitObject\npush 1\npush \"n\"\npush \"boxClip\"\npush 4\npush "
                             "\"_root\"\ngetVariable\npush \"attachMovie\"\ncallMethod\npop\npush \"n.v\"\n"
                             "getVariable\ntrace\n";
    EXPECT_EQ(play.Run("", code), std::vector<std::string>{"7"});
}

TEST(ClipGeometryTest, EmptyClipsShareOneCharacter) {
    MoviePlay play(GeometryMovie(8));
    SObject* root = play.movie().RootObject();
    const auto make = [&](const std::string& name, const std::string& depth) {
        return play.Run("", CallOn("_root", "createEmptyMovieClip", "push " + depth + "\npush \"" + name + "\"\n", 2) +
                                "typeOf\ntrace\n");
    };
    EXPECT_EQ(make("m", "1"), std::vector<std::string>{"movieclip"});
    EXPECT_EQ(make("n", "double:4294967295"), std::vector<std::string>{"movieclip"});  // script depth -1
    SObject* m = root->FindChild(16385);
    SObject* n = root->FindChild(16383);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(m->m_character, n->m_character);
    EXPECT_EQ(m->m_character->id, kEmptySpriteId);
    EXPECT_EQ(m->m_character->type, SCharacter::kSprite);
    // Too few arguments, or a depth beyond the highest: nothing.
    EXPECT_EQ(play.Run("", CallOn("_root", "createEmptyMovieClip", "push \"x\"\n", 1) + "trace\n"),
              std::vector<std::string>{"undefined"});
    EXPECT_EQ(make("x", "2130690045"), std::vector<std::string>{"undefined"});
}

TEST(ClipGeometryTest, IntegerConversionAndFirstButton) {
    MoviePlay play(GeometryMovie(8));
    ActionInterpreter& in = play.in();
    struct Case {
        ScriptAtom value;
        int32_t expected;
    };
    const Case cases[] = {
        {in.NewNumber(4294967295.0), -1},  {in.NewNumber(-1.5), -1},     {in.NewNumber(std::nan("")), 0},
        {in.NewString("12"), 12},          {ScriptAtom::Undefined(), 0}, {in.NewNumber(4294967296.0 + 7), 7},
        {in.NewNumber(-4294967297.0), -1}, {in.NewNumber(INFINITY), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ColorFromAtom(&in, c.value), c.expected) << in.ToString(c.value);
    ScriptAtom slot = ScriptAtom::FromObjectPtr(in.NewArray());
    in.SetMember(slot, "0", in.NewNumber(3));
    CoerceObjectToString(&in, &slot);
    EXPECT_TRUE(slot.IsString());
    EXPECT_EQ(in.ToString(slot), "3");
    SObject* button = FindFirstButton(play.movie().RootObject());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->m_character->id, kButtonId);
    EXPECT_EQ(button->m_parent, play.Object("a"));
    EXPECT_EQ(FindFirstButton(play.Object("a.b")), nullptr);
    EXPECT_EQ(FindFirstButton(nullptr), nullptr);
}

}  // namespace

namespace {

// A movie's own geom classes receive the values, as they are found by their paths.
TEST(ClipGeometryTest, GeometryObjectsOfTheMoviesClasses) {
    MoviePlay play(GeometryMovie(8));
    ActionInterpreter& in = play.in();
    std::string code = "push \"_global\"\ngetVariable\npush \"zorvel\"\npush \"geom\"\npush 0\ninitObject\npush "
                       "1\ninitObject\nsetMember\n";
    for (const char* name : {"Matrix", "ColorTransform"}) {
        code += "push \"_global\"\ngetVariable\npush \"zorvel\"\ngetMember\npush \"geom\"\ngetMember\npush \"" +
                std::string(name) + "\"\ndefineFunction \"\" " + name +
                "End\npush \"this\"\ngetVariable\npush \"all\"\npush 0\npush \"arguments\"\ngetVariable\npush "
                "\"join\"\ncallMethod\nsetMember\n" +
                name + "End:\nsetMember\n";
    }
    play.Run("", code);
    const auto all = [&](ScriptAtom o) { return in.ToString(in.GetMember(o, "all")); };
    GeomMatrix m;
    GeomMatrix::SetTranslation(210, 40, &m, nullptr);
    EXPECT_EQ(all(NewScriptMatrix(&in, &play.movie(), m)), "1,0,0,1,10.5,2");
    ColorTransformRecord c;
    c.rMul = 128, c.aMul = -256, c.gAdd = -20, c.aAdd = 255;
    EXPECT_EQ(all(NewScriptColorTransform(&in, &play.movie(), c)), "0.5,1,1,-1,0,-20,0,255");
    // Without the class: undefined.
    EXPECT_TRUE(NewScriptRectangle(&in, &play.movie(), 1, 2, 3, 4).IsUndefined());
    const float values[] = {1.5f, -2.0f};
    EXPECT_EQ(in.ToString(NewNumberArray(&in, values, 2)), "1.5,-2");
}

}  // namespace
