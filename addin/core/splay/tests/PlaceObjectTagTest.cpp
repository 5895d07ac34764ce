// The placement tags' fields as the movie writer writes them, and tags cut anywhere inside them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/PlaceObjectTag.h"
#include "core/splay/SParser.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzPlacedScene.h"
#include "dwz/DwzRecords.h"
#include "dwz/DwzScenes.h"
#include "dwz/DwzWriter.h"

namespace {

// The one tag a writer with only this placement holds: its code and body.
struct Tag {
    int32_t code = 0;
    std::vector<uint8_t> body;
};

Tag PlacementTag(const DwzPlacement& placement) {
    DwzWriter w(10, SRECT{0, 2000, 0, 2000}, 12 << 8);
    w.PlaceObject2(placement);
    const std::vector<uint8_t> file = w.Finish(false);
    // Past the header: signature, version, length, frame rectangle, rate and count.
    SParser p;
    p.AttachTags(file.data(), 0, static_cast<int32_t>(file.size()), static_cast<int32_t>(file.size()));
    p.SetPos(8);
    SRECT frame;
    p.GetRect(&frame);
    p.SkipBytes(4);
    int32_t length = 0;
    Tag tag;
    tag.code = p.GetTag(&length);
    tag.body.assign(file.begin() + p.Pos(), file.begin() + p.Pos() + length);
    return tag;
}

// Reads the first length bytes of a body as the timeline does: the tag ends there, while the
// data goes on with bytes that must never be read as its fields.
// The placement points into bytes.
bool Read(const Tag& tag, size_t length, std::vector<uint8_t>* bytes, PlaceObject* place, int32_t* id,
          int32_t* endPos = nullptr) {
    constexpr int32_t kHeader = 6;  // the long form: code and length, then the length as a u32
    std::vector<uint8_t>& data = *bytes;
    data.assign(kHeader + length + 16, 0xEE);
    const uint16_t code = static_cast<uint16_t>(tag.code << kDwzTagCodeShift | kDwzLongTagLength);
    data[0] = code & 0xFF, data[1] = code >> 8;
    const uint32_t n = static_cast<uint32_t>(length);
    std::memcpy(&data[2], &n, 4);
    std::memcpy(data.data() + kHeader, tag.body.data(), length);
    SParser p;
    p.AttachTags(data.data(), 0, static_cast<int32_t>(data.size()), static_cast<int32_t>(data.size()));
    int32_t tagLength = 0;
    EXPECT_EQ(p.GetTag(&tagLength), tag.code);
    const bool ok = ReadPlaceObjectTag(&p, tag.code, place, id);
    if (endPos != nullptr) *endPos = p.Pos() - kHeader;
    return ok;
}

DwzFilter Blur() {
    DwzFilter f;
    f.kind = kFilterBlur;
    f.blurX = 5 << 16, f.blurY = 3 << 16, f.passes = 2;
    return f;
}

DwzFilter Gradient() {
    DwzFilter f;
    f.kind = kFilterGradientBevel;
    f.stopColors = {0xFF000000u, 0xFFFFFFFFu, 0x80FF0000u};
    f.stopRatios = {0, 128, 255};
    return f;
}

DwzFilter Convolution() {
    DwzFilter f;
    f.kind = kFilterConvolution;
    f.matrixX = 3, f.matrixY = 2;
    f.weights = {1, 2, 3, 4, 5, 6};
    return f;
}

DwzPlacement Everything() {
    DwzPlacement p;
    p.depth = 7;
    p.id = 3;
    GeomMatrix m;
    m.a = 0x20000, m.d = 0x10000, m.tx = 400, m.ty = -60;
    p.matrix = m;
    p.name = "clip";
    p.clipDepth = 9;
    DwzFilter matrix;
    matrix.kind = kFilterColorMatrix;
    p.filters = std::vector<DwzFilter>{Blur(), Gradient(), Convolution(), matrix};
    p.blendMode = 3;
    p.cacheAsBitmap = true;
    p.visible = false;
    p.opaqueBackground = 0x80102030u;
    return p;
}

TEST(PlaceObjectTagTest, PlaceObject3FieldsReadAsWritten) {
    const DwzPlacement given = Everything();
    const Tag tag = PlacementTag(given);
    ASSERT_EQ(tag.code, kTagPlaceObject3);
    PlaceObject place;
    int32_t id = 0, end = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(Read(tag, tag.body.size(), &data, &place, &id, &end));
    EXPECT_EQ(end, static_cast<int32_t>(tag.body.size()));
    EXPECT_EQ(id, 3);
    EXPECT_EQ(place.depth, 7);
    EXPECT_TRUE(place.matrix == *given.matrix);
    EXPECT_STREQ(place.name, "clip");
    EXPECT_EQ(place.clipDepth, 9);
    EXPECT_TRUE(place.Has(kPlaceHasFilterList));
    EXPECT_EQ(place.blendMode, 3);
    EXPECT_TRUE(place.cacheAsBitmap);
    EXPECT_FALSE(place.visible);
    EXPECT_EQ(place.backgroundColor, 0x80102030u);
    // The filter list's bytes are exactly what the writer made of the filters.
    DwzBitWriter list;
    PutFilterList(&list, *given.filters);
    ASSERT_EQ(place.filterListLength, static_cast<int32_t>(list.Bytes().size()));
    EXPECT_EQ(std::memcmp(place.filterList, list.Bytes().data(), list.Bytes().size()), 0);

    // Without the third tag's fields the writer keeps to PlaceObject2.
    DwzPlacement plain;
    plain.depth = 2, plain.id = 1;
    EXPECT_EQ(PlacementTag(plain).code, kTagPlaceObject2);
}

// A tag cut at any byte is refused, never read past its end.
TEST(PlaceObjectTagTest, TagsCutInsideTheirFieldsAreRefused) {
    const Tag tag = PlacementTag(Everything());
    for (size_t length = 0; length < tag.body.size(); ++length) {
        SCOPED_TRACE(length);
        PlaceObject place;
        int32_t id = 0;
        std::vector<uint8_t> data;
        EXPECT_FALSE(Read(tag, length, &data, &place, &id));
    }
}

TEST(PlaceObjectTagTest, FilterListsAreSkippedAsTheirReaderConsumesThem) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t end;    // where the list's data ends
        bool inside;    // the list stays inside end
        int32_t after;  // the position after the list
    };
    const Case cases[] = {
        {"empty", {0}, 1, true, 1},
        // Kinds 8 and up have no record: only their kind bytes.
        {"kinds without records", {3, 8, 9, 200}, 4, true, 4},
        // Three records announced, the data ends after the first: the list stops there.
        {"cut between records", {3, 1, 0, 0, 4, 0, 0, 0, 4, 0, 0x08}, 11, true, 11},
        // A record that runs past the end.
        {"cut inside a record", {1, 1, 0, 0, 4, 0}, 6, false, 0},
        {"a gradient's stops past the end", {1, 4, 200, 0, 0}, 5, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = c.bytes;
        data.resize(data.size() + 64, 0);
        SParser p;
        p.Attach(data.data(), 0, static_cast<int32_t>(data.size()));
        EXPECT_EQ(SkipFilterList(&p, c.end), c.inside);
        if (c.inside) EXPECT_EQ(p.Pos(), c.after);
    }
}

// What the timeline hands on of each placement with surface settings.
struct Handed {
    int32_t depth;
    std::vector<uint8_t> filterList;
    bool hasList, hasCache, cacheAsBitmap;
};
std::vector<Handed>* g_handed = nullptr;

void Record(SObject* object, const PlaceObject& p) {
    Handed h{object->m_depth, {}, p.Has(kPlaceHasFilterList), p.Has(kPlaceHasCacheAsBitmap), p.cacheAsBitmap};
    if (p.filterList != nullptr) h.filterList.assign(p.filterList, p.filterList + p.filterListLength);
    g_handed->push_back(h);
}

std::vector<uint8_t> ListBytes(const std::vector<DwzFilter>& filters) {
    DwzBitWriter w;
    PutFilterList(&w, filters);
    return w.Bytes();
}

// The committed movie (a seed of the movie fuzzer's corpus) played by the timeline: blend modes
// and visibility land on the objects, filter lists and cache flags go to the surfaces' hook.
TEST(PlaceObjectTagTest, TheTimelineHandsPlacementSettingsOn) {
    using S = DwzPlacedFilters;
    std::ifstream in(std::string(SPLAY_TEST_DATA) + "/placed_filters.dwz", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, MakeDwzScene("placed-filters", false));  // the committed movie is today's
    std::vector<Handed> handed;
    g_handed = &handed;
    DisplayList::s_hooks.placementSurface = Record;
    {
        CorePlayer player;
        DisplayList display(&player);
        ScriptPlayer movie(&player);
        movie.SetDisplayList(&display, true);
        movie.SetExpectedLength(static_cast<int32_t>(bytes.size()));
        ASSERT_TRUE(movie.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie.FinishData();
        movie.SetDataComplete(true, 10);
        ASSERT_EQ(movie.CurrentFrame(), 0);
        const SObject* filtered = display.Root()->FindChild(S::kFilteredDepth);
        const SObject* cached = display.Root()->FindChild(S::kCachedDepth);
        ASSERT_NE(filtered, nullptr);
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(filtered->m_blendMode, S::kMultiply);
        for (int32_t frame = 1; frame < S::kFrames; ++frame) movie.AdvanceFrame();
        EXPECT_EQ(movie.CurrentFrame(), S::kFrames - 1);
        EXPECT_EQ(filtered->m_blendMode, S::kMultiply);  // a move without a mode keeps it
        EXPECT_EQ(cached->m_flags & SObject::kVisible, 0u);
    }
    DisplayList::s_hooks.placementSurface = nullptr;
    g_handed = nullptr;
    const std::vector<Handed> want = {
        {S::kFilteredDepth, ListBytes(S::FirstFilters()), true, false, false},
        {S::kCachedDepth, {}, false, true, true},
        {S::kFilteredDepth, ListBytes(S::SecondFilters()), true, false, false},
        {S::kCachedDepth, {}, false, true, false},
        {S::kFilteredDepth, ListBytes({}), true, false, false},
    };
    ASSERT_EQ(handed.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(handed[i].depth, want[i].depth);
        EXPECT_EQ(handed[i].filterList, want[i].filterList);
        EXPECT_EQ(handed[i].hasList, want[i].hasList);
        EXPECT_EQ(handed[i].hasCache, want[i].hasCache);
        EXPECT_EQ(handed[i].cacheAsBitmap, want[i].cacheAsBitmap);
    }
}

}  // namespace
