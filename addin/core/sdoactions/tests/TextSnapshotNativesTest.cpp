// TextSnapshot objects of legacy scripts over the static text of a clip in a movie made with the
// writer: construction from a clip (and nothing from anything else), the members with their
// exclusive end indices, argument counts they refuse, and the selection colour made opaque.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CollectedRounds.h"
#include "MoviePlay.h"
#include "NativeCalls.h"
#include "core/sdisplay/StaticTextNode.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzFontWriter.h"

namespace {

using namespace NativeCalls;

constexpr uint16_t kFontId = 1, kShortText = 2, kLongText = 3, kHolder = 4;
constexpr int32_t kHeight = 360;  // twips
const std::u16string kFontCharacters = u"Helowrd";

GeomMatrix At(int32_t x, int32_t y) {
    GeomMatrix m;
    GeomMatrix::SetScaleFixed(0x10000, 0x10000, &m);
    m.tx = x, m.ty = y;
    return m;
}

// "holder" holds "Hello" (depth 1) and "Helloworld" (depth 2, 40 pixels lower); both have their
// baseline 14 pixels below their origin.
std::vector<uint8_t> SnapshotMovie() {
    DwzWriter movie(8, SRECT{0, 8000, 0, 6000}, 12 << 8);
    std::string error;
    movie.Tag(kTagDefineFont3, DwzFontBody(kFontId, kDejaVuSansPath, "DejaVu Sans", 0, kFontCharacters, &error));
    DwzTextRecord hello;
    hello.fontId = kFontId;
    hello.height = kHeight;
    hello.argb = 0xFF000000u;
    hello.x = 0;
    hello.y = 280;
    hello.glyphs = DwzTextGlyphs(kDejaVuSansPath, kFontCharacters, u"Hello", kHeight, &error);
    DwzTextRecord world;
    world.glyphs = DwzTextGlyphs(kDejaVuSansPath, kFontCharacters, u"world", kHeight, &error);
    EXPECT_EQ(error, "");
    movie.DefineText(kShortText, SRECT{0, 1200, 0, 400}, At(0, 0), {hello});
    movie.DefineText(kLongText, SRECT{0, 2400, 0, 400}, At(0, 0), {hello, world});
    DwzWriter holder(8, SRECT{}, 0);
    const GeomMatrix origin = At(0, 0), lower = At(0, 800);
    holder.PlaceObject2(1, kShortText, &origin, nullptr, nullptr);
    holder.PlaceObject2(2, kLongText, &lower, nullptr, nullptr);
    holder.ShowFrame();
    movie.DefineSprite(kHolder, holder);
    const std::string name = "holder";
    const GeomMatrix placed = At(400, 200);
    movie.PlaceObject2(1, kHolder, &placed, nullptr, &name);
    movie.ShowFrame();
    return movie.Finish(false);
}

std::string Snapshot() { return Set("s", Method("holder", "getTextSnapshot", {})); }

TEST(TextSnapshotNativesTest, MembersOverAClipsStaticText) {
    MoviePlay play(SnapshotMovie());
    struct Case {
        const char* what;
        std::string code;
        std::vector<std::string> traced;
    } cases[] = {
        {"the count", Trace(Method("s", "getCount", {})), {"15"}},
        {"a count with an argument does nothing", Trace(Method("s", "getCount", {"1"})), {"undefined"}},
        {"the first five characters", Trace(Method("s", "getText", {"0", "5"})), {"Hello"}},
        {"with line endings across two texts", Trace(Method("s", "getText", {"3", "8", "true"})), {"lo\nHel"}},
        {"without them", Trace(Method("s", "getText", {"3", "8", "false"})), {"loHel"}},
        {"numbers given as strings", Trace(Method("s", "getText", {"\"1\"", "\"3\""})), {"el"}},
        {"getText with one argument does nothing", Trace(Method("s", "getText", {"0"})), {"undefined"}},
        {"selected, then read back",
         Method("s", "setSelected", {"3", "8", "true"}) + "pop\n" + Trace(Method("s", "getSelectedText", {})) +
             Trace(Method("s", "getSelectedText", {"true"})) + Trace(Method("s", "getSelected", {"3", "3"})) +
             Trace(Method("s", "getSelected", {"0", "3"})) + Trace(Method("s", "getSelected", {"8", "15"})),
         {"loHel", "lo\nHel", "true", "false", "false"}},
        {"search",
         Trace(Method("s", "findText", {"1", "\"hELLO\"", "false"})) +
             Trace(Method("s", "findText", {"1", "\"hELLO\"", "true"})) +
             Trace(Method("s", "findText", {"0", "\"\"", "true"})) +
             Trace(Method("s", "findText", {"99", "\"H\"", "true"})),
         {"5", "-1", "-1", "-1"}},
        {"a search text given as an object",
         Trace(Method("s", "findText", {"0", "@" + New("String", {"\"wor\""}), "true"})),
         {"10"}},
        {"near the first text's H", Trace(Method("s", "hitTestTextNearPos", {"2", "8"})), {"0"}},
        {"beside the texts",
         Trace(Method("s", "hitTestTextNearPos", {"-30", "8"})) +
             Trace(Method("s", "hitTestTextNearPos", {"-30", "8", "40"})),
         {"-1", "0"}},
        {"run information",
         Set("r", Method("s", "getTextRunInfo", {"4", "5"})) + Trace(Get("r.length")) + Trace(Get("r.0.indexInRun")) +
             Trace(Get("r.1.indexInRun")) + Trace(Get("r.0.font")) + Trace(Get("r.0.height")) +
             Trace(Get("r.1.corner3y")),
         {"2", "4", "5", "DejaVu Sans", "18", "54"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(play.Run("", Snapshot() + c.code), c.traced);
    }
}

// The text of a clip in a level of another domain is not read; in a level of the same domain it is.
TEST(TextSnapshotNativesTest, AnotherDomainsLevelIsNotRead) {
    for (const bool sameDomain : {true, false}) {
        MoviePlay play(SnapshotMovie());
        play.movie().SetURL("http://www.owner.example/root.dwz");
        ScriptPlayer* level = play.player.GetOrCreateLevel(play.player.GetDisplayList(), 2, false, false);
        ASSERT_NE(level, nullptr);
        level->SetURL(sameDomain ? "http://www.owner.example/level.dwz" : "http://www.guest.example/level.dwz");
        const std::vector<uint8_t> bytes = SnapshotMovie();
        level->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        ASSERT_TRUE(level->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        level->FinishData();
        level->SetDataComplete(true, level->Version());
        play.player.DoActions(0);
        ScriptThread* holder = play.in().FindTarget(level, "holder");
        ASSERT_NE(holder, nullptr);
        play.in().SetMember(play.in().ClipAtom(&play.movie()), "theirs", play.in().ClipAtom(holder));
        EXPECT_EQ(
            play.Run("", Set("s", New("TextSnapshot", {"@" + Get("theirs")})) + Trace(Method("s", "getCount", {}))),
            std::vector<std::string>{sameDomain ? "15" : "undefined"});
    }
}

// The colour is stored opaque on every text; objects built from anything but a clip, or that are
// not snapshots, do nothing.
TEST(TextSnapshotNativesTest, SelectColourAndObjectsThatAreNoSnapshots) {
    MoviePlay play(SnapshotMovie());
    SObject* holder = play.Object("holder");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(play.Run("", Snapshot() + Method("s", "setSelectColor", {"65280"}) + "pop\n"),
              std::vector<std::string>{});
    for (int32_t depth : {1, 2}) {
        const StaticTextSelection* record = StaticTextNode::Selection(holder->FindChild(depth));
        ASSERT_NE(record, nullptr) << depth;
        EXPECT_EQ(record->color, 0xFF00FF00u);
    }
    EXPECT_EQ(play.Run("", Set("t", New("TextSnapshot", {"\"holder\""})) + Trace(Method("t", "getCount", {})) +
                               Trace(Method("t", "getText", {"0", "5"}))),
              (std::vector<std::string>{"undefined", "undefined"}));
    EXPECT_EQ(play.Run("", Set("o", New("Object", {})) +
                               SetMember("o", "getCount", Get("TextSnapshot.prototype.getCount")) +
                               Trace(Method("o", "getCount", {}))),
              std::vector<std::string>{"undefined"});
    EXPECT_EQ(play.Run("", Set("t", Call("TextSnapshot", {"@" + Get("holder")})) + Trace(Get("t"))),
              std::vector<std::string>{"undefined"})
        << "called without new it builds nothing";
}

// Snapshots made and dropped in a thousand rounds go with their run records and the values they
// are given; one script keeps still reads its clip.
TEST(TextSnapshotNativesTest, DroppedSnapshotsAndTheirRunsAreCollectedWhileAKeptOneReads) {
    constexpr int kRounds = 1000;
    MoviePlay play(SnapshotMovie());
    EXPECT_EQ(play.Run("", Set("kept", Method("holder", "getTextSnapshot", {}))), std::vector<std::string>{});
    const std::string round = Snapshot() + Method("s", "getTextRunInfo", {"0", "15"}) + "pop\n" +
                              Method("s", "findText", {"0", "@" + New("String", {"\"wor\""}), "true"}) + "pop\n" +
                              Method("s", "getText", {"@" + New("Object", {}), "5"}) + "pop\n" +
                              Method("kept", "getSelected", {"@" + New("Object", {}), "3"}) + "pop\n";
    const size_t grown = legacycode::ObjectsKeptBy(play.in().Heap(), [&] {
        EXPECT_EQ(play.Run("", legacycode::Rounds(round, kRounds)), std::vector<std::string>{});
    });
    // Kept for good, each round would leave twenty objects.
    EXPECT_LT(grown, static_cast<size_t>(kRounds / 2));
    EXPECT_EQ(play.Run("", Trace(Method("kept", "getText", {"0", "5"})) + Trace(Method("kept", "getCount", {}))),
              (std::vector<std::string>{"Hello", "15"}));
}

}  // namespace
