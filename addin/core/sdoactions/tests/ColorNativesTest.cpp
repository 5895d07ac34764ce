// ColorTransform records, Transform objects on a clip's display object, and Color objects that
// recolour the clip their target names, run from frame scripts of movies made with the writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MoviePlay.h"
#include "NativeCalls.h"
#include "TwoDomains.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityDomain.h"
#include "core/sdoactions/NativeColorTransform.h"
#include "core/sdoactions/NativeTransform.h"
#include "core/sdoactions/ScriptVariable.h"
#include "core/splay/DwzTags.h"

namespace {

using namespace NativeCalls;

constexpr uint16_t kBox = 1;
constexpr uint16_t kHolder = 2;
constexpr uint16_t kBoxClip = 3;

// "a" at (200, 100) twips, scaled by two, holds "b" at (40, 0), which shows a 400 x 200 twip box.
std::vector<uint8_t> ColorMovie(uint8_t version) {
    DwzWriter movie(version, SRECT{0, 8000, 0, 6000}, 12 << 8);
    movie.DefineSolidBox(kBox, 400, 200, 0xFF996633u);
    DwzWriter boxClip(version, SRECT{}, 0);
    boxClip.PlaceObject2(1, kBox, nullptr, nullptr, nullptr);
    boxClip.ShowFrame();
    movie.DefineSprite(kBoxClip, boxClip);
    DwzWriter holder(version, SRECT{}, 0);
    GeomMatrix inner;
    GeomMatrix::SetTranslation(40, 0, &inner, nullptr);
    const std::string b = "b", a = "a";
    holder.PlaceObject2(1, kBoxClip, &inner, nullptr, &b);
    holder.ShowFrame();
    movie.DefineSprite(kHolder, holder);
    GeomMatrix at;
    GeomMatrix::SetScaleFixed(2 << 16, 2 << 16, &at);
    at.tx = 200, at.ty = 100;
    movie.PlaceObject2(1, kHolder, &at, nullptr, &a);
    movie.ShowFrame();
    return movie.Finish(false);
}

std::string TraceMembers(const std::string& value, std::initializer_list<const char*> names) {
    std::string code = value;
    for (const char* name : names) code += "pushDuplicate\npush \"" + std::string(name) + "\"\ngetMember\ntrace\n";
    return code + "pop\n";
}

const std::initializer_list<const char*> kTransformMembers = {"redMultiplier",   "greenMultiplier", "blueMultiplier",
                                                              "alphaMultiplier", "redOffset",       "greenOffset",
                                                              "blueOffset",      "alphaOffset"};

std::string NewColorTransform(std::initializer_list<std::string> args) {
    return NewAt("zorvel.geom.ColorTransform", args);
}

TEST(ColorTransformTest, ConstructionAccessorsAndConcat) {
    struct Case {
        std::string code;
        std::vector<std::string> traced;
    };
    const Case cases[] = {
        // Three arguments leave the identity; eight are stored in record order.
        {TraceMembers(NewColorTransform({"2", "3", "4"}), kTransformMembers), {"1", "1", "1", "1", "0", "0", "0", "0"}},
        {TraceMembers(NewColorTransform({"1", "2", "3", "4", "5", "6", "7", "8"}), kTransformMembers),
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
        // A copy of another transform; a plain object is no transform.
        {Set("t", NewColorTransform({"1", "2", "3", "4", "5", "6", "7", "8"})) +
             TraceMembers(NewColorTransform({"@" + Get("t")}), {"greenMultiplier", "alphaOffset"}),
         {"2", "8"}},
        {TraceMembers(NewColorTransform({"@" + New("Object", {})}), {"greenMultiplier"}), {"1"}},
        {Set("t", NewColorTransform({})) + SetMember("t", "rgb", "push 3368601\n") +
             TraceMembers(Get("t"), {"redMultiplier", "greenMultiplier", "blueMultiplier", "redOffset", "greenOffset",
                                     "blueOffset", "alphaMultiplier", "rgb"}),
         {"0", "0", "0", "51", "102", "153", "1", "3368601"}},
        // No clamping: a large red offset reaches rgb unclamped.
        {Set("t", NewColorTransform({})) + SetMember("t", "rgb", "push 0\n") +
             SetMember("t", "redOffset", "push 300\n") + TraceMembers(Get("t"), {"rgb"}),
         {"19660800"}},
        {Set("t", NewColorTransform({"2", "2", "2", "2", "10", "10", "10", "10"})) +
             Method("t", "concat", {"@" + NewColorTransform({"3", "3", "3", "3", "5", "5", "5", "5"})}) + "pop\n" +
             TraceMembers(Get("t"), {"redMultiplier", "redOffset", "alphaMultiplier", "alphaOffset"}),
         {"6", "20", "6", "20"}},
        {Set("t", NewColorTransform({"2", "2", "2", "2", "10", "10", "10", "10"})) +
             Method("t", "concat", {"@" + New("Object", {})}) + "pop\n" + TraceMembers(Get("t"), {"redMultiplier"}),
         {"2"}},
        // A setter converts through valueOf.
        {Set("v", New("Object", {})) +
             SetMember("v", "valueOf", "defineFunction \"\" vEnd\npush double:0.25\nreturn\nvEnd:\n") +
             Set("t", NewColorTransform({})) + SetMember("t", "blueMultiplier", Get("v")) +
             TraceMembers(Get("t"), {"blueMultiplier"}),
         {"0.25"}},
        // The members need a ColorTransform: a plain object given the getter reads nothing.
        {Set("o", New("Object", {})) + SetMember("o", "f", Get("zorvel.geom.ColorTransform.prototype.concat")) +
             Method("o", "f", {"@" + NewColorTransform({})}) + "typeOf\ntrace\n",
         {"undefined"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ActionRun::Lines(8, c.code), c.traced) << c.code;
    // Hidden from older content.
    EXPECT_EQ(ActionRun::Lines(7, Trace(NewColorTransform({}) + "push \"concat\"\ngetMember\ntypeOf\n")),
              std::vector<std::string>{"undefined"});
}

// Records whose deletion is counted.
int g_recordsFreed = 0;
struct CountedRecord : ScriptNativeData {
    ~CountedRecord() override { ++g_recordsFreed; }
};

// A ColorTransform frees its record through its native destructor, which leaves the object
// without it, so the record goes once; a Transform's destructor leaves its clip reference to the
// object.
TEST(ColorTransformTest, TheNativeDestructorsFreeEachRecordOnce) {
    ActionInterpreter in;
    ActionRun::Lines(8, SetMember("_global", "c", NewColorTransform({})), &in);
    ScriptVariable* c = in.Global()->FindVariableExact(in.Intern("c"));
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->Value().IsObject());
    EXPECT_EQ(c->Value().GetObject()->NativeDestructor(), &ColorTransformDestroyProc);

    struct Case {
        const char* name;
        ScriptNativeDestructor destructor;
        bool keepsData;
    };
    for (const Case& k :
         {Case{"ColorTransform", &ColorTransformDestroyProc, false}, Case{"Transform", &TransformDestroyProc, true}}) {
        SCOPED_TRACE(k.name);
        g_recordsFreed = 0;
        {
            ScriptObject o;
            auto* record = new CountedRecord;
            o.SetNativeData(record);
            o.SetNativeDestructor(k.destructor);
            k.destructor(&o, record);
            EXPECT_EQ(o.NativeData() != nullptr, k.keepsData);
            EXPECT_EQ(g_recordsFreed, k.keepsData ? 0 : 1);
        }
        EXPECT_EQ(g_recordsFreed, 1);
    }
}

std::string NewTransformOfA() { return NewAt("zorvel.geom.Transform", {"@" + Get("a")}); }

TEST(TransformTest, ReadsAndWritesTheClipsDisplayObject) {
    MoviePlay play(ColorMovie(8));
    SObject* b = play.Object("/a/b");
    ASSERT_NE(b, nullptr);
    // The matrix in pixels, the concatenated one through "a", the bounds as the stage shows them.
    SRECT shown;
    b->GetPixelBounds(&shown);
    ASSERT_GT(shown.xmax, shown.xmin);
    EXPECT_EQ(play.Run("", Set("t", NewAt("zorvel.geom.Transform", {"@" + Get("a.b")})) +
                               TraceMembers(Get("t.matrix"), {"a", "d", "tx", "ty"}) +
                               TraceMembers(Get("t.concatenatedMatrix"), {"a", "tx", "ty"}) +
                               TraceMembers(Get("t.pixelBounds"), {"x", "y", "width", "height"})),
              (std::vector<std::string>{"1", "1", "2", "0", "2", "14", "5", std::to_string(shown.xmin),
                                        std::to_string(shown.ymin), std::to_string(shown.xmax - shown.xmin),
                                        std::to_string(shown.ymax - shown.ymin)}));
    // A matrix missing ty changes nothing; a whole one moves the clip.
    const GeomMatrix before = b->m_matrix;
    play.Run("", Set("m", New("Object", {})) + SetMember("m", "a", "push 1\n") + SetMember("m", "b", "push 0\n") +
                     SetMember("m", "c", "push 0\n") + SetMember("m", "d", "push 1\n") +
                     SetMember("m", "tx", "push 5\n") + SetMember("t", "matrix", Get("m")));
    EXPECT_EQ(b->m_matrix.tx, before.tx);
    play.Run("", SetMember("m", "ty", "push double:2.5\n") + SetMember("t", "matrix", Get("m")));
    EXPECT_EQ(b->m_matrix.tx, 100);
    EXPECT_EQ(b->m_matrix.ty, 50);
    // A DWZ 8 movie's objects do not note the change.
    EXPECT_EQ(b->m_flags & SObject::kChangedByScript, 0u);
    // Read-only members stay as they are.
    play.Run("", SetMember("t", "concatenatedMatrix", Get("m")) + SetMember("t", "pixelBounds", "push 0\n"));
    EXPECT_EQ(b->m_matrix.tx, 100);
    // Colour transforms: only ColorTransform objects are read.
    play.Run("", Set("p", New("Object", {})) + SetMember("p", "redMultiplier", "push 0\n") +
                     SetMember("t", "colorTransform", Get("p")));
    EXPECT_EQ(b->m_cxform, ColorTransformRecord{});
    play.Run(
        "", SetMember("t", "colorTransform", NewColorTransform({"double:0.5", "1", "1", "1", "10", "0", "0", "-300"})));
    EXPECT_EQ(b->m_cxform.kind, ColorTransformRecord::kHasMultiply | ColorTransformRecord::kHasAdd);
    EXPECT_EQ(b->m_cxform.rMul, 128);
    EXPECT_EQ(b->m_cxform.rAdd, 10);
    EXPECT_EQ(b->m_cxform.aAdd, -300);
    play.Run("", SetMember("a", "_alpha", "push 50\n"));
    EXPECT_EQ(play.Run("", TraceMembers(Get("t.colorTransform"), {"redMultiplier", "redOffset", "alphaOffset"}) +
                               TraceMembers(Get("t.concatenatedColorTransform"), {"alphaMultiplier"})),
              (std::vector<std::string>{"0.5", "10", "-300", "0.5"}));
}

TEST(TransformTest, ConstructionNeedsOneClipAndFollowsItsPath) {
    MoviePlay play(ColorMovie(9));
    EXPECT_EQ(play.Run("", Trace(NewAt("zorvel.geom.Transform", {}) + "typeOf\n") +
                               Trace(NewAt("zorvel.geom.Transform", {"@" + Get("a"), "@" + Get("a")}) + "typeOf\n") +
                               Trace(NewAt("zorvel.geom.Transform", {"5"}) + "typeOf\n") +
                               Trace(NewTransformOfA() + "typeOf\n")),
              (std::vector<std::string>{"undefined", "undefined", "undefined", "object"}));
    // A DWZ 9 movie's object notes that script changed it.
    play.Run("", Set("t", NewTransformOfA()) +
                     SetMember("t", "colorTransform", NewColorTransform({"1", "1", "1", "1", "0", "0", "9", "0"})));
    SObject* a = play.Object("/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_cxform.bAdd, 9);
    EXPECT_NE(a->m_flags & SObject::kChangedByScript, 0u);
    // A clip removed and made again at the same path: the old Transform reaches the new one.
    play.Run("", Method("_root", "createEmptyMovieClip", {"\"c\"", "3"}) + "pop\n" +
                     Set("t", NewAt("zorvel.geom.Transform", {"@" + Get("c")})) + "push \"c\"\nremoveSprite\n");
    EXPECT_EQ(play.Object("/c"), nullptr);
    play.Run("", Method("_root", "createEmptyMovieClip", {"\"c\"", "4"}) + "pop\n");
    SObject* again = play.Object("/c");
    ASSERT_NE(again, nullptr);
    play.Run("", SetMember("t", "colorTransform", NewColorTransform({"1", "1", "1", "1", "0", "0", "7", "0"})));
    EXPECT_EQ(again->m_cxform.bAdd, 7);
}

// Code of another domain that holds a Transform of the owner's clip reads and changes nothing.
TEST(TransformTest, AnotherDomainsCodeNeitherReadsNorChangesTheClip) {
    MoviePlay play(ColorMovie(9));
    const TwoDomains domains(play.player, 9);
    ASSERT_TRUE(domains.Ok());
    SObject* a = play.Object("/a");
    ASSERT_NE(a, nullptr);
    // A context made outside the player's table carries no domains for the paths' own check, so
    // the Transform's check is the one reached.
    SecurityContext guest;
    guest.url = domains.guest->url;
    guest.movieVersion = 9;
    const std::string use =
        Set("t", NewAt("zorvel.geom.Transform", {"@" + Get("_level0.a")})) + Trace(Get("t.matrix") + "typeOf\n") +
        Trace(Get("t.pixelBounds") + "typeOf\n") +
        SetMember("t", "colorTransform", NewColorTransform({"1", "1", "1", "1", "0", "0", "9", "0"})) +
        Set("m", NewAt("zorvel.geom.Matrix", {"1", "0", "0", "1", "7", "7"})) + SetMember("t", "matrix", Get("m"));
    const GeomMatrix before = a->m_matrix;
    play.in().SetSecurityContext(&guest, nullptr);
    EXPECT_EQ(play.RunOutside(use), (std::vector<std::string>{"undefined", "undefined"}));
    EXPECT_EQ(a->m_cxform.bAdd, 0);
    EXPECT_EQ(a->m_matrix.tx, before.tx);
    // The owner's own code reaches it.
    play.in().SetSecurityContext(domains.own, nullptr);
    EXPECT_EQ(play.RunOutside(use), (std::vector<std::string>{"object", "object"}));
    EXPECT_EQ(a->m_cxform.bAdd, 9);
    EXPECT_EQ(a->m_matrix.tx, 140);
}

TEST(TransformTest, AMatrixWhoseGetterRemovesTheClipChangesNothing) {
    MoviePlay play(ColorMovie(8));
    const std::string removing =
        "defineFunction \"\" getEnd\npush \"_root.d\"\nremoveSprite\npush 1\nreturn\ngetEnd:\n";
    play.Run("", Method("_root", "createEmptyMovieClip", {"\"d\"", "1"}) + "pop\n" +
                     Set("t", NewAt("zorvel.geom.Transform", {"@" + Get("d")})) + Set("m", New("Object", {})) +
                     SetMember("m", "a", "push 1\n") + SetMember("m", "b", "push 0\n") +
                     SetMember("m", "c", "push 0\n") + SetMember("m", "d", "push 1\n") +
                     SetMember("m", "ty", "push 0\n") + Method("m", "addProperty", {"\"tx\"", "@" + removing, "null"}) +
                     "pop\n");
    ASSERT_NE(play.Object("/d"), nullptr);
    play.Run("", SetMember("t", "matrix", Get("m")));
    EXPECT_EQ(play.Object("/d"), nullptr);
}

TEST(ColorTest, RecoloursTheTargetClip) {
    MoviePlay play(ColorMovie(6));
    SObject* b = play.Object("/a/b");
    ASSERT_NE(b, nullptr);
    struct Case {
        std::string code;
        std::vector<std::string> traced;
        ColorTransformRecord after;
    };
    const auto record = [](int32_t kind, int16_t aMul, int16_t aAdd, int16_t rMul, int16_t rAdd, int16_t gMul,
                           int16_t gAdd, int16_t bMul, int16_t bAdd) {
        return ColorTransformRecord{kind, aMul, aAdd, rMul, rAdd, gMul, gAdd, bMul, bAdd};
    };
    const Case cases[] = {
        {Method("c", "setRGB", {"16744448"}) + "pop\n" + Trace(Method("c", "getRGB", {})),
         {"16744448"},
         record(3, 256, 0, 0, 255, 0, 128, 0, 0)},
        // Black with the alpha kept: multipliers only.
        {Method("c", "setRGB", {"0"}) + "pop\n", {}, record(1, 256, 0, 0, 0, 0, 0, 0, 0)},
        {Set("o", New("Object", {})) + SetMember("o", "ra", "push 100\n") + SetMember("o", "ga", "push 100\n") +
             SetMember("o", "ba", "push 100\n") + Method("c", "setTransform", {"@" + Get("o")}) + "pop\n",
         {},
         record(0, 256, 0, 256, 0, 256, 0, 256, 0)},
        {Set("o", New("Object", {})) + SetMember("o", "ra", "push 50\n") +
             Method("c", "setTransform", {"@" + Get("o")}) + "pop\n" +
             TraceMembers(Method("c", "getTransform", {}), {"ra", "rb", "aa"}),
         {"50", "0", "100"},
         record(1, 256, 0, 128, 0, 256, 0, 256, 0)},
        {Set("o", New("Object", {})) + SetMember("o", "ra", "push 100\n") + SetMember("o", "ab", "push -20\n") +
             Method("c", "setTransform", {"@" + Get("o")}) + "pop\n" +
             Trace(Method("c", "getTransform", {}) + "push \"ab\"\ngetMember\n"),
         {"-20"},
         record(2, 256, -20, 256, 0, 256, 0, 256, 0)},
        // setTransform of a primitive or nothing leaves the clip alone.
        {Method("c", "setTransform", {"5"}) + "pop\n" + Method("c", "setTransform", {}) + "pop\n",
         {},
         record(2, 256, -20, 256, 0, 256, 0, 256, 0)},
    };
    play.Run("", Set("c", New("Color", {"\"a.b\""})));
    for (const Case& c : cases) {
        EXPECT_EQ(play.Run("", c.code), c.traced) << c.code;
        EXPECT_EQ(b->m_cxform, c.after) << c.code;
    }
    EXPECT_NE(b->m_flags & SObject::kChangedByScript, 0u);
    // A Color whose target names no clip, or that has no target, does nothing.
    EXPECT_EQ(play.Run("", Set("n", New("Color", {"\"nowhere\""})) + Trace(Method("n", "getRGB", {})) +
                               Set("u", New("Color", {})) + Trace(Method("u", "getRGB", {}))),
              (std::vector<std::string>{"undefined", "undefined"}));
    // The target is hidden, and a clip reference is a target too.
    EXPECT_EQ(play.Run("", Set("r", New("Color", {"@" + Get("a")})) + Method("r", "setRGB", {"255"}) + "pop\n" +
                               Trace(Method("r", "getRGB", {})) + Get("r") + "enumerate2\npush null\nequals2\ntrace\n"),
              (std::vector<std::string>{"255", "true"}));
}

TEST(ColorTest, OtherContentCannotRecolourThePlayersOwn) {
    MoviePlay play(ColorMovie(8));
    play.movie().SetURL("http://www.owner.example/root.dwz");
    SecurityContext* own = play.player.MovieSecurityContext(&play.movie());
    ASSERT_NE(own, nullptr);
    SObject* b = play.Object("/a/b");
    ASSERT_NE(b, nullptr);
    SecurityContext guest;
    guest.url = "http://guest.example/other.dwz";
    const std::string recolour = Set("c", New("Color", {"\"_level0.a.b\""})) + Method("c", "setRGB", {"65280"}) +
                                 "pop\n" + Trace(Method("c", "getRGB", {})) +
                                 Trace(Method("c", "getTransform", {}) + "typeOf\n");
    struct Case {
        bool system;
        SecurityContext* running;
        std::vector<std::string> traced;
    };
    const Case cases[] = {
        {true, own, {"65280", "object"}},            // the system's own code
        {true, &guest, {"undefined", "undefined"}},  // refused: nothing changes
        {false, &guest, {"65280", "object"}},        // other content's clips are not guarded here
    };
    for (const Case& c : cases) {
        own->systemDomain = c.system;
        if (own->exactDomain != nullptr) own->exactDomain->isSystem = c.system;
        b->m_cxform = ColorTransformRecord{};
        play.in().SetSecurityContext(c.running, nullptr);
        EXPECT_EQ(play.RunOutside(recolour), c.traced) << c.system << " " << (c.running == own);
        EXPECT_EQ(b->m_cxform.rAdd == 0 && b->m_cxform.gAdd == 0, c.traced[0] == "undefined");
    }
    own->systemDomain = false;
    if (own->exactDomain != nullptr) own->exactDomain->isSystem = false;
}

}  // namespace
