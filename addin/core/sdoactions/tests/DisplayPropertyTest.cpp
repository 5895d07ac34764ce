// Numbered properties set through the player on a clip of a movie made with the movie writer: what
// each changes in the matrix, colour transform, visibility and the player, and the values that
// change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MoviePlay.h"

namespace {

constexpr uint16_t kBox = 1;
constexpr uint16_t kClip = 2;
constexpr int32_t kBoxSide = 2000;  // twips: 100 pixels

// The root places "a", a clip holding a 100 x 100 pixel box, at the origin.
std::vector<uint8_t> BoxMovie(uint8_t version = 8) {
    DwzWriter movie(version, SRECT{0, 11000, 0, 8000}, 12 << 8);
    movie.DefineSolidBox(kBox, kBoxSide, kBoxSide, 0xFF00CC00u);
    DwzWriter clip(version, SRECT{}, 0);
    GeomMatrix origin;
    GeomMatrix::SetTranslation(0, 0, &origin, nullptr);
    clip.PlaceObject2(1, kBox, &origin, nullptr, nullptr);
    clip.ShowFrame();
    movie.DefineSprite(kClip, clip);
    const std::string a = "a";
    movie.PlaceObject2(1, kClip, &origin, nullptr, &a);
    movie.ShowFrame();
    return movie.Finish(false);
}

struct Setting {
    int32_t number;
    double value;
};

struct Expect {
    double a, b, c, d;  // the matrix
    int32_t tx, ty;     // twips
    int16_t alpha;      // multiplier, 256 = 1
    bool visible;
    bool changed;  // the object was marked changed
};

struct PropertyCase {
    const char* name;
    std::vector<Setting> before;  // applied first, then the change marks are cleared
    Setting set;
    Expect expect;
};

const double kNaN = std::nan("");

const PropertyCase kCases[] = {
    {"x in pixels", {}, {0, 10.5}, {1, 0, 0, 1, 210, 0, 256, true, true}},
    {"y NaN is 0", {{1, 7}}, {1, kNaN}, {1, 0, 0, 1, 0, 0, 256, true, true}},
    {"same x changes nothing", {{0, 3}}, {0, 3}, {1, 0, 0, 1, 60, 0, 256, true, false}},
    {"xscale within the tolerance", {}, {2, 100.02}, {1, 0, 0, 1, 0, 0, 256, true, false}},
    {"xscale past the tolerance", {}, {2, 100.03}, {65555 / 65536.0, 0, 0, 1, 0, 0, 256, true, true}},
    {"yscale halves", {}, {3, 50}, {1, 0, 0, 0.5, 0, 0, 256, true, true}},
    {"xscale keeps the angle", {{10, 90}}, {2, 200}, {0, 2, -1, 0, 0, 0, 256, true, true}},
    {"negative scale turns the axis", {}, {2, -100}, {-1, 0, 0, 1, 0, 0, 256, true, true}},
    {"rotation", {}, {10, 90}, {0, 1, -1, 0, 0, 0, 256, true, true}},
    {"rotation keeps the scales", {{2, 200}, {3, 50}}, {10, 180}, {-2, 0, 0, -0.5, 0, 0, 256, true, true}},
    {"rotation keeps a skew", {{10, 90}, {2, 200}}, {10, 0}, {2, 0, 0, 1, 0, 0, 256, true, true}},
    {"same rotation changes nothing",
     {{10, 45}},
     {10, 45},
     {M_SQRT1_2, M_SQRT1_2, -M_SQRT1_2, M_SQRT1_2, 0, 0, 256, true, false}},
    {"alpha half", {}, {6, 50}, {1, 0, 0, 1, 0, 0, 128, true, true}},
    {"alpha NaN is 0", {}, {6, kNaN}, {1, 0, 0, 1, 0, 0, 0, true, true}},
    {"same alpha changes nothing", {}, {6, 100}, {1, 0, 0, 1, 0, 0, 256, true, false}},
    {"hidden", {}, {7, 0}, {1, 0, 0, 1, 0, 0, 256, false, true}},
    {"shown again", {{7, 0}}, {7, 2}, {1, 0, 0, 1, 0, 0, 256, true, true}},
    {"shown when shown changes nothing", {}, {7, 1}, {1, 0, 0, 1, 0, 0, 256, true, false}},
    {"width doubles", {}, {8, 200}, {2, 0, 0, 1, 0, 0, 256, true, true}},
    {"height", {}, {9, 25}, {1, 0, 0, 0.25, 0, 0, 256, true, true}},
    {"negative width is ignored", {}, {8, -5}, {1, 0, 0, 1, 0, 0, 256, true, false}},
    {"read-only number is ignored", {}, {4, 3}, {1, 0, 0, 1, 0, 0, 256, true, false}},
    {"number past the table is ignored", {}, {40, 3}, {1, 0, 0, 1, 0, 0, 256, true, false}},
};

TEST(DisplayPropertyTest, EachNumberOnAClip) {
    for (const PropertyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        MoviePlay play(BoxMovie());
        SObject* o = play.Object("a");
        ASSERT_NE(o, nullptr);
        for (const Setting& s : c.before) play.player.SetDisplayProperty(o, s.number, s.value);
        o->m_changes = 0;
        play.player.SetDisplayProperty(o, c.set.number, c.set.value);
        const GeomMatrix& m = o->m_matrix;
        constexpr double kClose = 1.0 / 4096;
        EXPECT_NEAR(m.GetA(), c.expect.a, kClose);
        EXPECT_NEAR(m.GetB(), c.expect.b, kClose);
        EXPECT_NEAR(m.GetC(), c.expect.c, kClose);
        EXPECT_NEAR(m.GetD(), c.expect.d, kClose);
        EXPECT_EQ(m.tx, c.expect.tx);
        EXPECT_EQ(m.ty, c.expect.ty);
        EXPECT_EQ(o->m_cxform.aMul, c.expect.alpha);
        EXPECT_EQ((o->m_flags & SObject::kVisible) != 0, c.expect.visible);
        EXPECT_EQ(o->m_changes != 0, c.expect.changed);
    }
}

// Version 4 content reads the scales and the rotation from the matrix; later content reads what
// script set or saw last, until the matrix changes under it.
TEST(DisplayPropertyTest, ScalesAndRotationReadBackAsScriptSetThem) {
    struct Case {
        const char* name;
        std::vector<Setting> set;
        bool placedAgain;                    // the timeline doubles the matrix afterwards
        double xscale, yscale, rotation;     // read in version 8 content
        double xscale4, yscale4, rotation4;  // and in version 4 content
    };
    const Case cases[] = {
        {"mirrored x", {{2, -100}}, false, -100, 100, 0, 100, 100, 180},
        {"rotation past a turn", {{10, 370}}, false, 100, 100, 10, 100, 100, 10},
        {"rotation below a half turn back", {{10, -190}}, false, 100, 100, 170, 100, 100, 170},
        {"a move keeps them", {{3, -50}, {0, 30}}, false, 100, -50, 0, 100, 50, 0},
        {"a placement gives them again", {{2, -100}}, true, 200, 200, 0, 200, 200, 0},
        {"a zero scale", {{2, 0}, {10, 45}}, false, 0, 100, 45, 0, 100, 0},
    };
    for (const uint8_t version : {uint8_t{8}, uint8_t{4}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", version " + std::to_string(version));
            MoviePlay play(BoxMovie(version));
            SObject* o = play.Object("a");
            ASSERT_NE(o, nullptr);
            for (const Setting& s : c.set) play.player.SetDisplayProperty(o, s.number, s.value);
            if (c.placedAgain) {
                GeomMatrix doubled;
                doubled.Set(2, 0, 0, 2, o->m_matrix.tx, o->m_matrix.ty);
                o->m_matrix = doubled;
            }
            const bool v4 = version == 4;
            EXPECT_NEAR(play.player.GetNumericProperty(o, 2), v4 ? c.xscale4 : c.xscale, 0.01);
            EXPECT_NEAR(play.player.GetNumericProperty(o, 3), v4 ? c.yscale4 : c.yscale, 0.01);
            EXPECT_NEAR(play.player.GetNumericProperty(o, 10), v4 ? c.rotation4 : c.rotation, 0.01);
        }
    }
}

TEST(DisplayPropertyTest, ExactScaleAndAlphaTransform) {
    MoviePlay play(BoxMovie());
    SObject* o = play.Object("a");
    ASSERT_NE(o, nullptr);
    // Setting the place it has changes nothing, but the object counts as changed by script.
    EXPECT_EQ(o->m_flags & SObject::kChangedByScript, 0u);
    play.player.SetDisplayProperty(o, 0, o->m_matrix.tx / 20.0);
    EXPECT_NE(o->m_flags & SObject::kChangedByScript, 0u);
    play.player.SetDisplayProperty(o, 2, 100.03);
    EXPECT_EQ(o->m_matrix.GetA(), 65555 / 65536.0);
    play.player.SetDisplayProperty(o, 6, 50);
    EXPECT_EQ(o->m_cxform.kind, ColorTransformRecord::kHasMultiply);
    play.player.SetDisplayProperty(o, 6, 100);
    EXPECT_EQ(o->m_cxform.kind, ColorTransformRecord::kIdentity);
    // A null object is ignored.
    play.player.SetDisplayProperty(nullptr, 0, 5);
}

TEST(DisplayPropertyTest, PlayerWideNumbers) {
    struct Case {
        double value;
        int32_t quality;
        bool best;
    };
    const Case quality[] = {{2, CorePlayer::kQualityHigh, true},
                            {1, CorePlayer::kQualityHigh, false},
                            {0, CorePlayer::kQualityLow, false},
                            {0.5, CorePlayer::kQualityHigh, false}};
    MoviePlay play(BoxMovie());
    SObject* o = play.Object("a");
    ASSERT_NE(o, nullptr);
    for (const Case& c : quality) {
        play.player.SetDisplayProperty(o, 16, c.value);
        EXPECT_EQ(play.player.quality, c.quality) << c.value;
        EXPECT_EQ(play.player.best, c.best) << c.value;
    }
    play.player.SetDisplayProperty(o, 18, 7.9);
    EXPECT_EQ(play.player.soundBufferTime, 7);
    // Script reads back what the player holds.
    EXPECT_EQ(play.Run("", "push \"a\" 18\ngetProperty\ntrace\npush \"a\" 16\ngetProperty\ntrace"),
              (std::vector<std::string>{"7", "1"}));
    EXPECT_EQ(play.Run("", "push \"a\" 16 2\nsetProperty\npush \"a\" 6 \"25\"\nsetProperty"),
              std::vector<std::string>{});
    EXPECT_TRUE(play.player.best);
    EXPECT_EQ(o->m_cxform.aMul, 64);
}

}  // namespace
