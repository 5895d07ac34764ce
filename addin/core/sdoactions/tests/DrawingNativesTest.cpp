// The MovieClip drawing members record their commands, in twips, on the clip's drawing command
// list: fills with and without a colour, lines off and styled, NaN coordinates, and clear.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"
#include "core/raster/Gradient.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "platform/testing/TraceRecorder.h"

namespace {

std::vector<uint8_t> EmptyMovie(uint8_t version) {
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.ShowFrame();
    return movie.Finish(false);
}

// Calls the member on clip "d" with the push text of its arguments (pushed last first).
std::string Call(const std::string& method, const std::vector<std::string>& args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += "push " + *it + "\n";
    return code + "push " + std::to_string(args.size()) + "\npush \"d\"\ngetVariable\npush \"" + method +
           "\"\ncallMethod\npop\n";
}

// Each command as kind, its flag bytes and its fields.
std::vector<std::vector<int64_t>> Commands(SObject* node) {
    std::vector<std::vector<int64_t>> out;
    const DrawingCommandList* list = DrawingCommandList::Of(node);
    if (list == nullptr) return out;
    list->ForEach([&](const DrawingCommandList::Command& c) {
        std::vector<int64_t> row = {c.kind, c.flagA};
        const int32_t words = DrawingCommandList::kDrawingCommandWords[c.kind] - 1;
        for (int32_t i = 0; i < words && c.kind != DrawingCommandList::kEndFill; ++i) row.push_back(c.I(i));
        out.push_back(row);
        return true;
    });
    return out;
}

TEST(DrawingNativesTest, CommandsInTwips) {
    MoviePlay play(EmptyMovie(8));
    play.Run("", "push 1\npush \"d\"\npush 2\npush \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\n"
                 "callMethod\npop\n");
    SObject* node = play.Object("d");
    ASSERT_NE(node, nullptr);
    const std::string code =
        Call("beginFill", {}) + Call("beginFill", {"16711680", "double:50.5"}) +
        "push 5\npush \"NaN\"\ngetVariable\npush 2\npush \"d\"\ngetVariable\npush \"moveTo\"\ncallMethod\npop\n" +
        Call("lineTo", {"double:1.07", "2"}) + Call("curveTo", {"1", "2", "3", "4"}) +
        Call("lineStyle", {"undefined"}) +
        Call("lineStyle", {"1", "0", "100", "true", "\"none\"", "\"square\"", "\"miter\""}) + Call("endFill", {});
    play.Run("", "push \"NaN\"\npush 0\npush 0\ndivide\nsetVariable\n" + code);
    using C = DrawingCommandList;
    // The list keeps alphas as percent x 255.
    const int64_t opaque = int64_t{25500} << 16;
    const std::vector<std::vector<int64_t>> expected = {
        {C::kBeginFill, 0, 1 | opaque, 0xFFFFFF},
        {C::kBeginFill, 0, int64_t{12877} << 16, 0xFF0000},  // the fraction kept
        {C::kMoveTo, 0, 0, 100},
        {C::kLineTo, 0, 21, 40},
        {C::kCurveTo, 0, 20, 40, 60, 80},
        {C::kLineStyle, 1, 0, opaque, 0},
        {C::kLineStyle, 0, 768 | int64_t{0x1 | 0x6 | 0x280 | 0x20} << 16, 20 | opaque, 0},
        {C::kEndFill, 0},
    };
    EXPECT_EQ(Commands(node), expected);
    play.Run("", Call("clear", {}));
    EXPECT_TRUE(Commands(node).empty());
    // Too few coordinates: nothing recorded.
    play.Run("", Call("lineTo", {"1"}) + Call("curveTo", {"1", "2", "3"}));
    EXPECT_TRUE(Commands(node).empty());
}

// beginMeshFill is a member from version 8 on with no fill behind it: it records nothing and
// logs its assertion.
TEST(DrawingNativesTest, BeginMeshFillIsAMemberThatDrawsNothing) {
    for (const uint8_t version : {7, 8}) {
        MoviePlay play(EmptyMovie(version));
        play.Run("", "push 1\npush \"d\"\npush 2\npush \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\n"
                     "callMethod\npop\n");
        TraceRecorder recorder;
        EXPECT_EQ(play.Run("", "push \"d\"\ngetVariable\npush \"beginMeshFill\"\ngetMember\ntypeOf\ntrace\n" +
                                   Call("beginMeshFill", {"1", "2"}) + Call("lineTo", {"10", "10"})),
                  std::vector<std::string>{version >= 8 ? "function" : "undefined"});
        EXPECT_EQ(recorder.contains("Assert failed: core/sdoactions/NativeDrawingObject:3620\n"), version >= 8);
        EXPECT_EQ(Commands(play.Object("d")),
                  (std::vector<std::vector<int64_t>>{{DrawingCommandList::kLineTo, 0, 200, 200}}));
    }
}

// A clip drawn by script measures what it drew: _width and _height read it, and setting them
// scales it.
TEST(DrawingNativesTest, DrawnContentGivesTheClipsSize) {
    MoviePlay play(EmptyMovie(8));
    play.Run("", "push 1\npush \"d\"\npush 2\npush \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\n"
                 "callMethod\npop\n");
    const std::string size = "push \"d\"\ngetVariable\npush \"_width\"\ngetMember\ntrace\n"
                             "push \"d\"\ngetVariable\npush \"_height\"\ngetMember\ntrace\n";
    EXPECT_EQ(play.Run("", size), (std::vector<std::string>{"0", "0"}));
    play.Run("", Call("beginFill", {"255"}) + Call("moveTo", {"20", "10"}) + Call("lineTo", {"20", "50"}) +
                     Call("lineTo", {"60", "50"}) + Call("endFill", {}));
    EXPECT_EQ(play.Run("", size), (std::vector<std::string>{"40", "40"}));
    play.Run("", "push \"d\"\ngetVariable\npush \"_width\" 80\nsetMember\n");
    EXPECT_EQ(play.Run("", size), (std::vector<std::string>{"80", "40"}));
}

// A coordinate whose valueOf removes the clip being drawn: the command goes nowhere and nothing
// is written into the removed clip.
TEST(DrawingNativesTest, AnArgumentThatRemovesItsClipDrawsNothing) {
    MoviePlay play(EmptyMovie(8));
    play.Run("", "push 1\npush \"d\"\npush 2\npush \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\n"
                 "callMethod\npop\n");
    const std::string removing = "push \"o\" \"valueOf\"\ndefineFunction \"\" ve\npush 0 \"d\"\ngetVariable\n"
                                 "push \"removeMovieClip\"\ncallMethod\npop\npush 5\nreturn\nve:\npush 1\n"
                                 "initObject\nsetVariable\n";
    for (const char* method : {"moveTo", "lineTo", "curveTo", "beginFill", "lineStyle"}) {
        SCOPED_TRACE(method);
        play.Run("", "push 1\npush \"d\"\npush 2\npush \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\n"
                     "callMethod\npop\n");
        ASSERT_NE(play.Object("d"), nullptr);
        EXPECT_EQ(play.Run("", removing + "push 5 5 5 \"o\"\ngetVariable\npush 4 \"d\"\ngetVariable\npush \"" + method +
                                   "\"\ncallMethod\npop\npush \"after\"\ntrace\n"),
                  (std::vector<std::string>{"after"}));
        EXPECT_EQ(play.Object("d"), nullptr);
    }
}

// A coordinate whose valueOf removes the clip whose code makes the call: the call ends there and
// the clip being drawn gets no command.
TEST(DrawingNativesTest, AnArgumentThatRemovesTheCallerDrawsNothing) {
    MoviePlay play(EmptyMovie(8));
    const std::string make = "push 1\npush \"d\"\npush 2\npush \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\n"
                             "callMethod\npop\n";
    const std::string removing = "push \"o\" \"valueOf\"\ndefineFunction \"\" ve\npush 0 \"_root\"\ngetVariable\n"
                                 "push \"c\"\ngetMember\npush \"removeMovieClip\"\ncallMethod\npop\npush 5\nreturn\n"
                                 "ve:\npush 1\ninitObject\nsetVariable\n";
    const std::string fiveArgs = "push 5 5 5 \"o\"\ngetVariable\npush 4";
    for (const char* method : {"moveTo", "lineTo", "curveTo", "beginFill", "lineStyle"}) {
        SCOPED_TRACE(method);
        play.Run("", make);
        play.Run("", "push 3\npush \"c\"\npush 2\npush \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\n"
                     "callMethod\npop\n");
        ASSERT_NE(play.Object("c"), nullptr);
        play.Run("c", removing + fiveArgs + "\npush \"_root\"\ngetVariable\npush \"d\"\ngetMember\npush \"" + method +
                          "\"\ncallMethod\npop\n");
        EXPECT_EQ(play.Object("c"), nullptr);
        ASSERT_NE(play.Object("d"), nullptr);
        EXPECT_TRUE(Commands(play.Object("d")).empty());
    }
}

TEST(DrawingNativesTest, OlderContentTakesNoLineStyleBits) {
    MoviePlay play(EmptyMovie(7));
    play.Run("", "push 1\npush \"d\"\npush 2\npush \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\n"
                 "callMethod\npop\n");
    SObject* node = play.Object("d");
    ASSERT_NE(node, nullptr);
    play.Run("", Call("lineStyle", {"2", "255", "double:50.7", "true", "\"none\"", "\"square\"", "\"miter\""}));
    const auto got = Commands(node);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][2], 0);                             // no style bits, no miter
    EXPECT_EQ(got[0][3], 40 | int64_t{50 * 255} << 16);  // two pixels; a whole alpha before version 8
    EXPECT_EQ(got[0][4], 255);
}

}  // namespace

namespace {

TEST(DrawingNativesTest, ScalingGridReadsBackAsTheMoviesRectangle) {
    MoviePlay play(EmptyMovie(8));
    // The movie's own rectangle class: what the getter makes.
    const std::string rectangle = R"(
        push "_global"
        getVariable
        push "zorvel"
        push 0
        initObject
        setMember
        push "_global"
        getVariable
        push "zorvel"
        getMember
        push "geom"
        push 0
        initObject
        setMember
        push "_global"
        getVariable
        push "zorvel"
        getMember
        push "geom"
        getMember
        push "Rectangle"
        defineFunction "" "x" "y" "w" "h" rectEnd
        push "this"
        getVariable
        push "x"
        push "x"
        getVariable
        setMember
        push "this"
        getVariable
        push "y"
        push "y"
        getVariable
        setMember
        push "this"
        getVariable
        push "w"
        push "w"
        getVariable
        setMember
        push "this"
        getVariable
        push "h"
        push "h"
        getVariable
        setMember
        push "this"
        getVariable
        push "mine"
        push true
        setMember
        rectEnd:
        setMember
        push 1
        push "d"
        push 2
        push "_root"
        getVariable
        push "createEmptyMovieClip"
        callMethod
        pop
    )";
    play.Run("", rectangle);
    SObject* node = play.Object("d");
    ASSERT_NE(node, nullptr);
    std::string read;
    for (const char* m : {"mine", "x", "y", "w", "h"})
        read += "push \"d\"\ngetVariable\npush \"scale9Grid\"\ngetMember\npush \"" + std::string(m) +
                "\"\ngetMember\ntrace\n";
    const auto set = [&](const std::string& value) {
        return "push \"d\"\ngetVariable\npush \"scale9Grid\"\n" + value + "\nsetMember\n";
    };
    EXPECT_EQ(play.Run("", set("push \"x\" double:1.5 \"y\" 2 \"width\" 30 \"height\" 40 4\ninitObject") + read),
              (std::vector<std::string>{"true", "1", "2", "30", "40"}));
    EXPECT_EQ(SObjectAuxiliaryData::Read(node).scale9Grid.xmax, 620);
    // Inside out, or null: the empty grid, and the getter gives nothing.
    for (const char* value : {"push \"x\" 0 \"y\" 0 \"width\" -5 \"height\" 4 4\ninitObject", "push null"}) {
        EXPECT_EQ(play.Run("", set(value) + "push \"d\"\ngetVariable\npush \"scale9Grid\"\ngetMember\ntypeOf\ntrace\n"),
                  std::vector<std::string>{"undefined"})
            << value;
        EXPECT_TRUE(SRECT::IsEmpty(SObjectAuxiliaryData::Read(node).scale9Grid));
    }
}

}  // namespace

namespace {

// Runs clip "d"'s gradient member with the arrays' lengths, the type and extra arguments.
struct GradientCase {
    const char* what;
    uint8_t version;
    int32_t colours, alphas, ratios;
    std::string type;
    std::vector<std::string> extra;  // push texts of arguments 5 on
    bool made;
    int32_t stops;
    uint32_t flags;
};

std::string ArrayOf(int32_t n, int32_t value) {
    std::string code;
    for (int32_t i = 0; i < n; ++i) code += "push " + std::to_string(value) + "\n";
    return code + "push " + std::to_string(n) + "\ninitArray\n";
}

TEST(DrawingNativesTest, GradientFills) {
    const GradientCase cases[] = {
        {"ten colours before 8 keep 8", 7, 10, 10, 10, "linear", {}, true, 8, 0},
        {"ten colours from 8", 8, 10, 10, 10, "linear", {}, true, 10, 0},
        {"a ratio short", 8, 3, 3, 2, "linear", {}, false, 0, 0},
        {"unknown type", 8, 2, 2, 2, "conic", {}, false, 0, 0},
        {"too many arguments before 8", 7, 2, 2, 2, "linear", {"\"pad\""}, false, 0, 0},
        {"focal 2", 8, 2, 2, 2, "radial", {"\"reflect\"", "\"linearRGB\"", "2"}, true, 2, 0x800 | 0x200 | 255},
        {"focal -2", 8, 2, 2, 2, "radial", {"\"repeat\"", "\"rgb\"", "-2"}, true, 2, 0x1000 | 0x101},
        {"focal only for radial", 8, 2, 2, 2, "linear", {"\"pad\"", "\"rgb\"", "2"}, true, 2, 0},
    };
    for (const GradientCase& c : cases) {
        DwzWriter movie(c.version, SRECT{0, 8000, 0, 6000}, 12 << 8);
        movie.ShowFrame();
        MoviePlay play(movie.Finish(false));
        play.Run("", "push 1\npush \"d\"\npush 2\npush \"_root\"\ngetVariable\npush \"createEmptyMovieClip\"\n"
                     "callMethod\npop\n");
        std::string code;
        for (auto it = c.extra.rbegin(); it != c.extra.rend(); ++it) code += "push " + *it + "\n";
        code += "push \"matrixType\" \"box\" \"x\" 0 \"y\" 0 \"w\" 100 \"h\" 100 \"r\" 0 6\ninitObject\n";
        code += ArrayOf(c.ratios, 128) + ArrayOf(c.alphas, 100) + ArrayOf(c.colours, 255);
        code += "push \"" + c.type + "\"\npush " + std::to_string(5 + c.extra.size()) +
                "\npush \"d\"\ngetVariable\npush \"beginGradientFill\"\ncallMethod\npop\n";
        play.Run("", code);
        const DrawingCommandList* list = DrawingCommandList::Of(play.Object("d"));
        const bool made = list != nullptr && list->Count() == 1;
        EXPECT_EQ(made, c.made) << c.what;
        if (!made) continue;
        list->ForEach([&](const DrawingCommandList::Command& command) {
            EXPECT_EQ(command.kind, DrawingCommandList::kBeginGradientFill) << c.what;
            EXPECT_EQ(static_cast<const GradientRecord*>(command.Pointer(3))->count, c.stops) << c.what;
            EXPECT_EQ(command.U(5), c.flags) << c.what;
            // The box's centre, in twips.
            const auto* m = static_cast<const GeomMatrix*>(command.Pointer(1));
            EXPECT_EQ(m->tx, 1000) << c.what;
            EXPECT_NEAR(m->GetA(), 100 * 20 / 32768.0, 1e-4) << c.what;
            EXPECT_EQ(m->IsFloat(), c.version >= 8) << c.what << ": 16.16 fixed point before 8";
            return true;
        });
    }
}

}  // namespace
