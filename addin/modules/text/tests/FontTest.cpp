// The memory stream, the font object, its character map, metrics and names, over small fonts
// built here so that each case shows one rule.
#include "modules/text/SkelvCharMap.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvNameTable.h"

#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// A font that opens: head, a (3, 1) cmap mapping A-Z to 1-26, and the other tables given.
SfntBuilder basicFont(uint32_t unitsPerEm = 1000) {
    SfntBuilder b;
    b.tables["head"] = headTable(unitsPerEm);
    b.tables["cmap"] = cmapTable({{3, 1, format4({{'A', 'Z', 1 - 'A'}})}});
    return b;
}

// Opens bytes as a font; the fixture keeps stream and bytes alive and checks for leaks.
struct Opened {
    CountingHost host;
    std::vector<uint8_t> bytes;
    SkelvError error = 0;
    SkelvFontStream* stream = nullptr;
    SkelvFont* font = nullptr;

    explicit Opened(std::vector<uint8_t> data, uint32_t face = 0, const SkelvFontRequest* request = nullptr)
        : bytes(std::move(data)) {
        stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
        if (stream) font = SkelvFont_CreateWithRequest(&host.ops, &error, stream, face, request);
    }
    ~Opened() {
        SkelvFont_Destroy(font);
        if (stream) stream->Destroy(stream);
        EXPECT_EQ(host.live, 0) << "blocks left behind";
    }
};

TEST(SkelvMemoryStream, SniffsSingleFontsAndCollections) {
    SfntBuilder first = basicFont(1000), second = basicFont(2048);
    std::vector<uint8_t> one = first.font(), two = second.font();
    // A collection of two: header, offsets, then each font's directory with offsets from the start.
    uint32_t headerSize = 20;
    std::vector<uint8_t> a = first.font(headerSize);
    std::vector<uint8_t> b = second.font(headerSize + uint32_t(a.size()));
    Bytes ttc;
    ttc.tag("ttcf").u32(0x00010000).u32(2).u32(headerSize).u32(headerSize + uint32_t(a.size()));
    ttc.append(a).append(b);

    CountingHost host;
    SkelvError error = 0;
    uint32_t count = 0;
    SkelvFontStream* s = SkelvMemoryStream_Create(&host.ops, &error, ttc.data.data(), ttc.size(), 0, &count);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(count, 2u);
    SkelvFont* f1 = SkelvFont_Create(&host.ops, &error, s, 1);
    ASSERT_NE(f1, nullptr) << std::hex << error;
    EXPECT_EQ(SkelvFont::GetUnitsPerEm(f1), 2048);
    SkelvFont_Destroy(f1);
    EXPECT_EQ(SkelvFont_Create(&host.ops, &error, s, 2), nullptr);  // face equal to the count
    EXPECT_EQ(error, 0x01040607);
    s->Destroy(s);

    error = 0;
    const uint8_t empty[] = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(SkelvMemoryStream_Create(&host.ops, &error, empty, sizeof empty, 0, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(error, 0x00C80A07);
    error = 0;
    EXPECT_EQ(SkelvMemoryStream_Create(&host.ops, &error, empty, 2, 0, &count), nullptr);
    EXPECT_EQ(error, 0x00460A06);  // the short read stays the first error
    error = 0;
    const uint8_t unknown[] = {'w', 'O', 'F', 'F', 0, 0, 0, 0};
    s = SkelvMemoryStream_Create(&host.ops, &error, unknown, sizeof unknown, 0, &count);
    ASSERT_NE(s, nullptr);  // an unknown signature makes a stream whose fonts find no tables
    EXPECT_EQ(SkelvFont_Create(&host.ops, &error, s, 0), nullptr);
    EXPECT_EQ(error, 0x01040607);
    s->Destroy(s);
    EXPECT_EQ(host.live, 0);
}

TEST(SkelvMemoryStream, DirectoryEntryPastTheEndFailsTheFirstRead) {
    SfntBuilder b = basicFont();
    b.tables["post"] = std::vector<uint8_t>(32, 0);
    std::vector<uint8_t> bytes = b.font();
    // The directory is sorted: cmap, head, post; make post's length reach past the bytes.
    size_t postEntry = 12 + 16 * 2;
    Bytes patch;
    patch.data = bytes;
    patch.put16(postEntry + 12, 0x0001);
    CountingHost host;
    SkelvError error = 0;
    SkelvFontStream* s = SkelvMemoryStream_Create(&host.ops, &error, patch.data.data(), patch.size(), 0, nullptr);
    SkelvTable* post = s->OpenTable(&host.ops, &error, s, 0, SkelvTag('p', 'o', 's', 't'));
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->ReadU16(post, &error, 0), 0u);
    EXPECT_EQ(error, 0x00830A07);
    post->Release(post);
    EXPECT_EQ(s->OpenTable(&host.ops, &error, s, 0, SkelvTag('n', 'o', 'n', 'e')), nullptr);
    s->Destroy(s);
}

TEST(SkelvFont, LineMetricsAndTheirFallbacks) {
    struct Case {
        const char* what;
        uint32_t upem;
        bool hhea, os2;
        int32_t typo[3];
        int32_t expected[3];
    };
    const Case cases[] = {
        {"no hhea, no OS/2, 2048 units", 2048, false, false, {}, {1481, -558, 410}},
        {"no hhea, no OS/2, 1000 units", 1000, false, false, {}, {723, -272, 200}},
        {"OS/2 typographic values", 1000, true, true, {750, -250, 90}, {750, -250, 90}},
        {"OS/2 ascender not above descender: hhea", 1000, true, true, {0, 0, 0}, {800, -200, 100}},
        {"positive OS/2 descender with a negative hhea one", 1000, true, true, {800, 200, 0}, {800, -200, 0}},
    };
    for (const auto& c : cases) {
        SfntBuilder b = basicFont(c.upem);
        if (c.hhea) b.tables["hhea"] = hheaTable(800, -200, 100, 0);
        if (c.os2) b.tables["OS/2"] = os2Table(c.typo[0], c.typo[1], c.typo[2]);
        Opened o(b.font());
        ASSERT_NE(o.font, nullptr) << c.what << std::hex << " " << o.error;
        int32_t a, d, g;
        SkelvFont_GetLineMetrics(o.font, &a, &d, &g);
        EXPECT_EQ((std::array{a, d, g}), (std::array{c.expected[0], c.expected[1], c.expected[2]})) << c.what;
    }
}

TEST(SkelvFont, FontWideValuesWithAndWithoutTheirTables) {
    Opened bare(basicFont(1000).font());
    ASSERT_NE(bare.font, nullptr);
    int32_t v[4];
    SkelvFont_GetSubscript(bare.font, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ((std::array{v[0], v[1], v[2], v[3]}), (std::array{600, 650, 0, 75}));
    SkelvFont_GetUnderline(bare.font, &v[0], &v[1]);
    EXPECT_EQ((std::array{v[0], v[1]}), (std::array{-75, 50}));
    EXPECT_EQ(SkelvFont_GetCapHeight(bare.font), 651);
    EXPECT_EQ(SkelvFont_GetWeightClass(bare.font), -1);
    EXPECT_EQ(SkelvFont_GetHheaDescender(bare.font), -272);
    EXPECT_EQ(SkelvFont_GetVerticalAdvance(&bare.error, bare.font, 3), 1000);

    SfntBuilder b = basicFont(1000);
    b.tables["OS/2"] = os2Table(800, -200, 0, 6);
    Bytes post;
    post.u32(0x00030000).u32(0).s16(-120).s16(60).zeros(20);
    b.tables["post"] = post.data;
    Opened full(b.font());
    ASSERT_NE(full.font, nullptr) << std::hex << full.error;
    SkelvFont_GetSuperscript(full.font, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ((std::array{v[0], v[1], v[2], v[3]}), (std::array{104, 105, 106, 107}));
    SkelvFont_GetStrikeout(full.font, &v[0], &v[1]);
    EXPECT_EQ((std::array{v[0], v[1]}), (std::array{250, 50}));
    SkelvFont_GetUnderline(full.font, &v[0], &v[1]);
    EXPECT_EQ((std::array{v[0], v[1]}), (std::array{-120, 60}));
    EXPECT_EQ(SkelvFont_GetCapHeight(full.font), 700);
    EXPECT_EQ(SkelvFont_GetWeightClass(full.font), 400);

    SfntBuilder shortOs2 = basicFont();
    shortOs2.tables["OS/2"] = std::vector<uint8_t>(73, 0);
    Opened failed(shortOs2.font());
    EXPECT_EQ(failed.font, nullptr);
    EXPECT_EQ(SkelvErrorKind(failed.error), kSkelvReadPastEnd);
}

TEST(SkelvFont, BaselinesFromAscenderAndDescender) {
    SfntBuilder b = basicFont(1000);
    b.tables["hhea"] = hheaTable(800, -200, 0, 0);
    Opened o(b.font());
    ASSERT_NE(o.font, nullptr);
    SkelvError e = 0;
    const int32_t horizontal[] = {800, 300, -200, 0, 800, -200};
    const int32_t vertical[] = {1000, 500, 0, 200, 1000, 0};
    for (int i = 0; i < kSkelvBaselineCount; ++i) {
        EXPECT_EQ(SkelvFont_GetBaseline(&e, o.font, i, 0), horizontal[i]) << i;
        EXPECT_EQ(SkelvFont_GetBaseline(&e, o.font, i, 1), vertical[i]) << i;
    }
    EXPECT_EQ(SkelvFont_GetBaseline(&e, o.font, 6, 0), 0);
    EXPECT_EQ(e, 0x05AC0603);
}

TEST(SkelvFont, SyntheticStylesUserDataAndStyledCopies) {
    SkelvFontRequest request{nullptr, 0, 1, 1};
    SfntBuilder b = basicFont(1000);
    b.tables["head"] = headTable(1000, 2);  // already italic
    Opened o(b.font(), 0, &request);
    ASSERT_NE(o.font, nullptr);
    EXPECT_EQ(SkelvFont_IsSyntheticBold(o.font), 1);
    EXPECT_EQ(SkelvFont_IsSyntheticItalic(o.font), 0);
    EXPECT_EQ(SkelvFont_GetBoldStrokeWidth(o.font), 30);
    EXPECT_EQ(SkelvFont_GetBoldOffset(o.font), 20);

    static int released;
    released = 0;
    int first = 1, second = 2;
    SkelvFont_SetUserData(o.font, &first, nullptr);
    SkelvFont_SetUserData(o.font, &second, [](void* data) { released += *static_cast<int*>(data); });
    EXPECT_EQ(released, 0);  // the first data had no release function
    SkelvError e = 0;
    SkelvFont* copy = SkelvFont_CloneWithStyle(&e, o.font, 0, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(SkelvFont_GetUserData(copy), nullptr);
    EXPECT_EQ(SkelvFont_IsSyntheticItalic(copy), 1);
    EXPECT_EQ(SkelvFont_GetGlyph(&e, copy, 'C'), 3u);  // shares the character map
    SkelvFont_Destroy(copy);
    EXPECT_EQ(released, 0);
    SkelvFont_Destroy(o.font);
    o.font = nullptr;
    EXPECT_EQ(released, 2);

    SfntBuilder contrast = basicFont(1000);
    contrast.tables["OS/2"] = os2Table(800, -200, 0, 7);
    Opened high(contrast.font(), 0, &request);
    ASSERT_NE(high.font, nullptr);
    EXPECT_EQ(SkelvFont_GetBoldOffset(high.font), 10);
}

// A baseline table with one script (DFLT) per axis; a coordinate of INT32_MIN is left out (null
// offset).
std::vector<uint8_t> baseTable(const std::vector<std::pair<const char*, int32_t>>& horizontal,
                               const std::vector<std::pair<const char*, int32_t>>& vertical, uint32_t version = 1,
                               uint32_t coordFormat = 1) {
    auto axis = [&](const std::vector<std::pair<const char*, int32_t>>& coords) {
        Bytes a;
        size_t n = coords.size();
        size_t tagList = 4, scriptList = tagList + 2 + 4 * n;
        a.u16(uint32_t(tagList)).u16(uint32_t(scriptList));
        a.u16(uint32_t(n));
        for (auto& [t, v] : coords) a.u8(t[0]).u8(t[1]).u8(t[2]).u8(t[3]);
        // Script list: one record, DFLT, its script right after.
        a.u16(1).u8('D').u8('F').u8('L').u8('T').u16(8);
        // Script: values at 6, no min/max, no language systems; values: default index 0, offsets.
        a.u16(6).u16(0).u16(0);
        a.u16(0).u16(uint32_t(n));
        for (size_t i = 0; i < n; ++i) {
            int32_t v = coords[i].second;
            a.u16(v == INT32_MIN ? 0 : uint32_t(4 + 2 * n + 4 * i));
        }
        for (auto& [t, v] : coords) a.u16(coordFormat).s16(v == INT32_MIN ? 0 : v);
        return a.data;
    };
    Bytes b;
    b.u16(version).u16(0);
    std::vector<uint8_t> h = horizontal.empty() ? std::vector<uint8_t>{} : axis(horizontal);
    std::vector<uint8_t> v = vertical.empty() ? std::vector<uint8_t>{} : axis(vertical);
    b.u16(h.empty() ? 0 : 8).u16(v.empty() ? 0 : uint32_t(8 + h.size()));
    std::vector<uint8_t> out = b.data;
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

TEST(SkelvFont, BaselinesFromTheBaseTable) {
    struct Case {
        const char* what;
        std::vector<uint8_t> base;
        int32_t horizontal[6], vertical[6];  // top, center, bottom, roman, ascent, descent
    } cases[] = {
        {"ideographic bottom, top one em above it; vertical with all three",
         baseTable({{"ideo", -120}, {"romn", 0}}, {{"ideo", 0}, {"idtp", 1000}, {"romn", 120}}),
         {880, 380, -120, 0, 800, -200},
         {1000, 500, 0, 120, 920, -80}},
        {"a roman baseline only, no vertical axis",
         baseTable({{"romn", 50}}, {}),
         {850, 350, -150, 50, 850, -150},
         {1000, 500, 0, 200, 1000, 0}},
        {"other tags only",
         baseTable({{"hang", 700}}, {}),
         {800, 300, -200, 0, 800, -200},
         {1000, 500, 0, 200, 1000, 0}},
    };
    for (const auto& c : cases) {
        SfntBuilder b = basicFont(1000);
        b.tables["hhea"] = hheaTable(800, -200, 0, 0);
        b.tables["BASE"] = c.base;
        Opened o(b.font());
        ASSERT_NE(o.font, nullptr) << c.what << std::hex << " " << o.error;
        SkelvError e = 0;
        for (int i = 0; i < kSkelvBaselineCount; ++i) {
            EXPECT_EQ(SkelvFont_GetBaseline(&e, o.font, i, 0), c.horizontal[i]) << c.what << " " << i;
            EXPECT_EQ(SkelvFont_GetBaseline(&e, o.font, i, 1), c.vertical[i]) << c.what << " " << i;
        }
        EXPECT_EQ(e, 0);
    }
    // A table of another version, or one that leaves out a listed coordinate, fails the font.
    struct Bad {
        const char* what;
        std::vector<uint8_t> base;
        SkelvError error;
    } bad[] = {
        {"version 2", baseTable({{"romn", 0}}, {}, 2), 0x00210407},
        {"a listed coordinate left out", baseTable({{"ideo", INT32_MIN}, {"romn", 0}}, {}), 0x00810407},
    };
    for (const auto& c : bad) {
        SfntBuilder b = basicFont(1000);
        b.tables["BASE"] = c.base;
        Opened o(b.font());
        EXPECT_EQ(o.font, nullptr) << c.what;
        EXPECT_EQ(o.error, c.error) << c.what;
    }
}

TEST(SkelvFont, CreationFailuresFreeEverything) {
    // A slot that already holds an error always gives null, and nothing stays allocated.
    std::vector<uint8_t> bytes = basicFont().font();
    CountingHost host;
    SkelvError error = 0;
    SkelvFontStream* s = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
    error = 0x1234;
    EXPECT_EQ(SkelvFont_Create(&host.ops, &error, s, 0), nullptr);
    EXPECT_EQ(error, 0x1234);
    // Every allocation failing in turn.
    for (int64_t n = 0;; ++n) {
        host.failAt = host.allocations + n;
        error = 0;
        SkelvFont* f = SkelvFont_Create(&host.ops, &error, s, 0);
        if (f) {
            SkelvFont_Destroy(f);
            break;
        }
        EXPECT_EQ(SkelvErrorKind(error), kSkelvOutOfMemory) << n;
    }
    host.failAt = -1;
    s->Destroy(s);
    EXPECT_EQ(host.live, 0);
    error = 0;
    EXPECT_EQ(SkelvFont_Create(&host.ops, &error, nullptr, 0), nullptr);
    EXPECT_EQ(error, 0x01DA0603);

    SfntBuilder noMap = basicFont();
    noMap.tables["cmap"] = cmapTable({{1, 0, format4({})}});
    Opened o(noMap.font());
    EXPECT_EQ(o.font, nullptr);
    EXPECT_EQ(o.error, 0x00CC0607);
}

TEST(SkelvCharMap, SubtableChoiceAndFormat4Windows) {
    SfntBuilder b = basicFont();
    // (0, 3) maps everything to glyph 9; (3, 1) has segments 000D, 0020-017F and FFFF.
    b.tables["cmap"] = cmapTable(
        {{0, 3, format4({{0x20, 0x7E, 9 - 0x20}})}, {3, 1, format4({{0x0D, 0x0D, 1 - 0x0D}, {0x20, 0x17F, 65535}})}});
    Opened o(b.font());
    ASSERT_NE(o.font, nullptr) << std::hex << o.error;
    SkelvError e = 0;
    EXPECT_EQ(SkelvFont_GetGlyph(&e, o.font, 0xE9), 0xE8u);  // found through segment 1, idDelta -1
    EXPECT_EQ(SkelvFont_GetGlyph(&e, o.font, 'A'), 'A' - 1u);
    EXPECT_EQ(SkelvFont_GetGlyph(&e, o.font, 0x17F), 0x17Eu);
    EXPECT_EQ(SkelvFont_GetGlyph(&e, o.font, 0x0D), 1u);
    EXPECT_EQ(SkelvFont_GetGlyph(&e, o.font, 0x180), 0u);
    EXPECT_EQ(SkelvFont_GetGlyph(&e, o.font, 0x1F600), 0u);
    EXPECT_EQ(SkelvFont_IsSymbolEncoded(o.font), 0);
    EXPECT_EQ(e, 0);
}

TEST(SkelvCharMap, SymbolFontsLookInThePrivateArea) {
    SfntBuilder b = basicFont();
    b.tables["cmap"] = cmapTable({{3, 0, format4({{0xF041, 0xF042, 5 - 0xF041}})}});
    Opened o(b.font());
    ASSERT_NE(o.font, nullptr);
    SkelvError e = 0;
    EXPECT_EQ(SkelvFont_IsSymbolEncoded(o.font), 1);
    EXPECT_EQ(SkelvFont_MapSymbolCodePoint(&e, o.font, 'A'), 0xF041u);
    EXPECT_EQ(SkelvFont_MapSymbolCodePoint(&e, o.font, 'C'), uint32_t('C'));
    EXPECT_EQ(SkelvFont_GetGlyph(&e, o.font, 0xF042), 6u);
}

TEST(SkelvCharMap, OtherFormats) {
    Bytes f0;  // format 0: byte array
    f0.u16(0).u16(262).u16(0);
    for (int i = 0; i < 256; ++i) f0.u8(i == 'a' ? 7 : 0);
    Bytes f6;  // format 6: first code 0x41, 3 entries
    f6.u16(6).u16(16).u16(0).u16(0x41).u16(3).u16(10).u16(11).u16(12);
    Bytes f12;  // format 12: groups
    f12.u16(12).u16(0).u32(16 + 24).u32(0).u32(2).u32(0x41).u32(0x5A).u32(100).u32(0x1F600).u32(0x1F64F).u32(300);
    Bytes f10;  // format 10: first character 0x10000, 2 glyphs
    f10.u16(10).u16(0).u32(24).u32(0).u32(0x10000).u32(2).u16(40).u16(41);
    Bytes f2;  // format 2: one-byte codes through subheader 0, a two-byte code 0x8141 through subheader 1
    f2.u16(2).u16(0).u16(0);
    for (int i = 0; i < 256; ++i) f2.u16(i == 0x81 ? 8 : 0);
    f2.u16(0).u16(256).s16(0).u16(2 * 8 - 6);     // subheader 0: all 256 bytes, array after both headers
    f2.u16(0x41).u16(1).s16(5).u16(2 + 2 * 256);  // subheader 1: byte 0x41 only, its glyph at the end
    for (int i = 0; i < 256; ++i) f2.u16(i == 'b' ? 3 : 0);
    f2.u16(20);
    f2.put16(2, uint32_t(f2.size()));

    struct Case {
        const char* what;
        std::vector<uint8_t> sub;
        uint32_t code, glyph;
    };
    const Case cases[] = {
        {"format 0", f0.data, 'a', 7},
        {"format 0 above a byte", f0.data, 0x161, 0},
        {"format 6", f6.data, 'C', 12},
        {"format 6 beyond", f6.data, 'D', 0},
        {"format 12 ascii", f12.data, 'B', 101},
        {"format 12 astral", f12.data, 0x1F601, 301},
        {"format 12 gap", f12.data, 0x1F650, 0},
        {"format 10", f10.data, 0x10001, 41},
        {"format 2 one byte", f2.data, 'b', 3},
        {"format 2 two bytes", f2.data, 0x8141, 25},
        {"format 2 unmapped", f2.data, 0x8142, 0},
    };
    for (const auto& c : cases) {
        SfntBuilder b = basicFont();
        b.tables["cmap"] = cmapTable({{3, 1, c.sub}});
        Opened o(b.font());
        ASSERT_NE(o.font, nullptr) << c.what << std::hex << " " << o.error;
        SkelvError e = 0;
        EXPECT_EQ(o.font->mapSubtable->map(o.font->mapSubtable, &e, c.code), c.glyph) << c.what;
        EXPECT_EQ(e, 0) << c.what;
    }
}

TEST(SkelvCharMap, MalformedSubtablesFailTheFont) {
    Bytes longer;  // says 400 bytes, the table holds fewer
    longer.append(format4({{'A', 'Z', 1}}));
    longer.put16(2, 400);
    Bytes unknown;
    unknown.u16(13).u16(0).u32(12);
    struct Case {
        const char* what;
        std::vector<uint8_t> cmap;
        int32_t error;
    };
    const Case cases[] = {
        {"subtable longer than the table", cmapTable({{3, 1, longer.data}}), 0x02450506},
        {"unknown format", cmapTable({{3, 1, unknown.data}}), 0x023B0504},
        {"version 1", Bytes().u16(1).u16(1).u16(3).u16(1).u32(12).data, 0x00480507},
        {"no records", Bytes().u16(0).u16(0).data, 0x00480507},
    };
    for (const auto& c : cases) {
        SfntBuilder b = basicFont();
        b.tables["cmap"] = c.cmap;
        Opened o(b.font());
        EXPECT_EQ(o.font, nullptr) << c.what;
        EXPECT_EQ(o.error, c.error) << c.what;
    }
}

TEST(SkelvCharMap, VariationSequences) {
    Bytes f14;
    f14.u16(14).u32(0).u32(2);
    size_t records = f14.size();
    f14.u24(0xFE00).u32(0).u32(0).u24(0xFE0F).u32(0).u32(0);
    uint32_t defaultAt = uint32_t(f14.size());
    f14.u32(1).u24('A').u8(2);  // A-C take their default glyphs with FE00
    uint32_t nonDefaultAt = uint32_t(f14.size());
    f14.u32(1).u24('B').u16(77);  // B with FE0F is glyph 77
    Bytes patch;
    patch.data = f14.data;
    patch.put16(records + 3, defaultAt >> 16), patch.put16(records + 5, defaultAt & 0xFFFF);
    patch.put16(records + 11 + 7, nonDefaultAt >> 16), patch.put16(records + 11 + 9, nonDefaultAt & 0xFFFF);
    patch.put16(2, 0), patch.put16(4, uint32_t(patch.size()));
    SfntBuilder b = basicFont();
    b.tables["cmap"] = cmapTable({{3, 1, format4({{'A', 'Z', 1 - 'A'}})}, {0, 5, patch.data}});
    Opened o(b.font());
    ASSERT_NE(o.font, nullptr) << std::hex << o.error;
    SkelvError e = 0;
    EXPECT_EQ(SkelvFont_GetVariantGlyph(&e, o.font, 'B', 0xFE00), 2u);
    EXPECT_EQ(SkelvFont_GetVariantGlyph(&e, o.font, 'B', 0xFE0F), 77u);
    EXPECT_EQ(SkelvFont_GetVariantGlyph(&e, o.font, 'D', 0xFE00), 0u);
    EXPECT_EQ(SkelvFont_GetVariantGlyph(&e, o.font, 'A', 0xFE0F), 0u);
    EXPECT_EQ(e, 0);
}

TEST(SkelvMetrics, LongAndShortMetricsAndAdvanceAtASize) {
    SfntBuilder b = basicFont(1000);
    b.tables["hhea"] = hheaTable(800, -200, 0, 3);
    Bytes hmtx;
    hmtx.u16(500).s16(10).u16(600).s16(20).u16(556).s16(30).s16(40).s16(50).s16(60);
    b.tables["hmtx"] = hmtx.data;
    Opened o(b.font());
    ASSERT_NE(o.font, nullptr) << std::hex << o.error;
    SkelvError e = 0;
    EXPECT_EQ(SkelvFont_GetAdvance(&e, o.font, 1), 600);
    EXPECT_EQ(SkelvFont_GetAdvance(&e, o.font, 5), 556);         // the last long metric's advance
    EXPECT_EQ(SkelvFont_GetLeftSideBearing(&e, o.font, 5), 60);  // the third trailing entry
    EXPECT_EQ(SkelvFont_GetAdvanceForSize(&e, o.font, 2, 12), 7);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(SkelvFont_GetLeftSideBearing(&e, o.font, 7), 0);  // beyond the table
    EXPECT_EQ(SkelvErrorKind(e), kSkelvReadPastEnd);

    Bytes hdmx;  // a record for 12 pixels with device widths of glyphs 0-3
    hdmx.u16(0).u16(1).u32(8).u8(12).u8(9).u8(5).u8(6).u8(7).u8(9).u8(0).u8(0);
    b.tables["hdmx"] = hdmx.data;
    Opened device(b.font());
    ASSERT_NE(device.font, nullptr);
    e = 0;
    EXPECT_EQ(SkelvFont_GetAdvanceForSize(&e, device.font, 2, 12), 7);
    EXPECT_EQ(SkelvFont_GetAdvanceForSize(&e, device.font, 3, 12), 9);  // from hdmx, not 6.672
    EXPECT_EQ(SkelvFont_GetAdvanceForSize(&e, device.font, 3, 13), 7);  // no record: scaled
    EXPECT_EQ(SkelvFont_GetAdvanceForSize(&e, device.font, 6, 12), 7);  // beyond the record
    EXPECT_EQ(e, 0);
}

TEST(SkelvMetrics, VerticalOrigin) {
    SfntBuilder b = basicFont(1000);
    b.tables["hhea"] = hheaTable(800, -200, 0, 0);
    Opened plain(b.font());
    SkelvError e = 0;
    EXPECT_EQ(SkelvFont_GetVerticalOrigin(&e, plain.font, 4), 800);  // the top baseline
    Bytes vorg;
    vorg.u16(1).u16(0).s16(880).u16(2).u16(3).s16(900).u16(9).s16(910);
    b.tables["VORG"] = vorg.data;
    Opened withTable(b.font());
    EXPECT_EQ(SkelvFont_GetVerticalOrigin(&e, withTable.font, 3), 900);
    EXPECT_EQ(SkelvFont_GetVerticalOrigin(&e, withTable.font, 9), 910);
    EXPECT_EQ(SkelvFont_GetVerticalOrigin(&e, withTable.font, 4), 880);
    EXPECT_EQ(e, 0);
}

struct NameRecord {
    uint32_t platform, encoding, language, nameId;
    std::vector<uint8_t> string;
};

std::vector<uint8_t> nameTable(const std::vector<NameRecord>& records) {
    Bytes b;
    b.u16(0).u16(uint32_t(records.size())).u16(6 + 12 * uint32_t(records.size()));
    uint32_t offset = 0;
    for (auto& r : records) {
        b.u16(r.platform).u16(r.encoding).u16(r.language).u16(r.nameId).u16(uint32_t(r.string.size())).u16(offset);
        offset += uint32_t(r.string.size());
    }
    for (auto& r : records) b.append(r.string);
    return b.data;
}

std::vector<uint8_t> utf16(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) b.u16(c);
    return b.data;
}

struct Collected : SkelvFamilyNameCallback {
    std::vector<std::u16string> names;
    int32_t answer = 1;
    Collected() {
        deliver = [](SkelvFamilyNameCallback* self, const uint16_t* name, int32_t length, int32_t, int32_t) {
            auto* c = static_cast<Collected*>(self);
            c->names.emplace_back(name, name + length);
            return c->answer;
        };
    }
};

TEST(SkelvNameTable, FamilyNamesInTheirOrder) {
    SfntBuilder b = basicFont();
    b.tables["name"] = nameTable({{1, 0, 0, 1, {'M', 'a', 'c', 0xBD}},
                                  {3, 1, 0x040C, 1, utf16(u"Famille")},
                                  {3, 1, 0x0409, 1, utf16(u"Family")},
                                  {3, 1, 0x0409, 2, utf16(u"Regular")}});
    Opened o(b.font());
    ASSERT_NE(o.font, nullptr);
    Collected c;
    SkelvError e = 0;
    EXPECT_EQ(SkelvFont_EnumerateFamilyNames(&e, o.font, &c), 1);
    EXPECT_EQ(c.names, (std::vector<std::u16string>{u"Family", u"Famille"}));
    c.names.clear();
    c.answer = 0;
    EXPECT_EQ(SkelvFont_EnumerateFamilyNames(&e, o.font, &c), 0);
    EXPECT_EQ(c.names.size(), 1u);
    EXPECT_EQ(e, 0);
    c.answer = 2;  // an answer above 1 is an error and counts as 1
    EXPECT_EQ(SkelvFont_EnumerateFamilyNames(&e, o.font, &c), 1);
    EXPECT_EQ(e, 0x04FE0603);

    b.tables["name"] = nameTable({{1, 0, 0, 1, {'M', 'a', 'c', 0xBD, 0xF0}}});
    Opened mac(b.font());
    Collected m;
    e = 0;
    EXPECT_EQ(SkelvFont_EnumerateFamilyNames(&e, mac.font, &m), 1);
    EXPECT_EQ(m.names, (std::vector<std::u16string>{u"Mac\u2126\uE0F0"}));
}

TEST(SkelvNameTable, StringsOutsideTheTable) {
    std::vector<uint8_t> table = nameTable({{3, 1, 0x0409, 4, utf16(u"Full")}});
    Bytes patch;
    patch.data = table;
    patch.put16(6 + 8, 40);  // the string's length runs past the table
    SkelvTableRange range{patch.data.data(), patch.size(), 0, nullptr};
    SkelvError e = 0;
    uint32_t length = 0;
    EXPECT_EQ(SkelvNameTable_Find(&range, &e, 3, 1, 0x0409, 4, &length), nullptr);
    EXPECT_EQ(e, 7);
    e = 0;
    auto any = [](uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, uint32_t, void*) -> int32_t { return 1; };
    EXPECT_EQ(SkelvNameTable_Enumerate(&e, &range, 0xFFFF, any, nullptr), 1);
    EXPECT_EQ(e, 0x008A4D07);
    e = 0;
    range.length = 17;  // shorter than its one record
    EXPECT_EQ(SkelvNameTable_Find(&range, &e, 3, 1, 0x0409, 4, &length), nullptr);
    EXPECT_EQ(e, 0x00594D07);
    uint16_t out[2];
    const uint8_t roman[] = {'a', 0xBD, 'c'};
    EXPECT_EQ(SkelvNameTable_Decode(&e, roman, 3, 1, out, 2), 3);  // too small: nothing written
}

}  // namespace
