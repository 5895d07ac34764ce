// The CFF font program and the charstring interpreter over small tables built here.
#include "modules/text/SkelvCffFont.h"
#include "modules/text/SkelvCffHinting.h"
#include "modules/text/SkelvCharString.h"
#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvScaler.h"
#include "modules/text/SkelvTable.h"

#include "TextTestSupport.h"

#include <gtest/gtest.h>

namespace {

Bytes index(const std::vector<std::vector<uint8_t>>& elements) {
    Bytes b;
    b.u16(uint32_t(elements.size()));
    if (elements.empty()) return b;
    b.u8(4);
    uint32_t offset = 1;
    for (auto& e : elements) b.u32(offset), offset += uint32_t(e.size());
    b.u32(offset);
    for (auto& e : elements) b.append(e);
    return b;
}

// A DICT operand as a 5-byte integer.
void integer(Bytes& b, int32_t v) { b.u8(29).u32(uint32_t(v)); }

struct CffBuilder {
    std::vector<std::vector<uint8_t>> charStrings, globalSubrs, localSubrs;
    std::vector<uint8_t> extraTop, extraPrivate;
    uint32_t major = 1;
    int fonts = 1;

    std::vector<uint8_t> table() const {
        // Fixed layout: header, Name, Top DICT (fixed size), String, Global Subrs, CharStrings,
        // Private, local Subrs.
        Bytes names = index(std::vector<std::vector<uint8_t>>(size_t(fonts), std::vector<uint8_t>{'A'}));
        Bytes strings = index({}), globals = index(globalSubrs), chars = index(charStrings), locals = index(localSubrs);
        auto top = [&](uint32_t charOffset, uint32_t privateSize, uint32_t privateOffset) {
            Bytes d;
            integer(d, int32_t(charOffset));
            d.u8(17);
            integer(d, int32_t(privateSize));
            integer(d, int32_t(privateOffset));
            d.u8(18);
            d.append(extraTop);
            return d;
        };
        Bytes privateDict;
        integer(privateDict, 0);  // Subrs offset, patched below
        privateDict.u8(19).append(extraPrivate);
        uint32_t topSize = uint32_t(index({top(0, 0, 0).data}).size());
        uint32_t charOffset = 4 + uint32_t(names.size()) + topSize + uint32_t(strings.size() + globals.size());
        uint32_t privateOffset = charOffset + uint32_t(chars.size());
        Bytes p;
        integer(p, int32_t(privateDict.size()));
        p.u8(19).append(extraPrivate);
        Bytes out;
        out.u8(major)
            .u8(0)
            .u8(4)
            .u8(4)
            .append(names.data)
            .append(index({top(charOffset, uint32_t(p.size()), privateOffset).data}).data);
        out.append(strings.data).append(globals.data).append(chars.data).append(p.data).append(locals.data);
        return out.data;
    }
};

struct CffRun {
    CountingHost host;
    std::vector<uint8_t> bytes;
    SkelvError error = 0;
    SkelvTable* table = nullptr;
    SkelvCffFont* font = nullptr;
    SkelvPathSink sink{};
    SkelvGlyphOutline outline{};

    explicit CffRun(const CffBuilder& b) : bytes(b.table()) {
        table = SkelvTable_CreateOverMemory(&host.ops, &error, bytes.data(), int64_t(bytes.size()));
        font = SkelvCffFont_Create(&host.ops, &error, table);
        SkelvArray_Init(&sink.words, &host.ops, &error, 4);
        sink.error = &error;
    }
    ~CffRun() {
        SkelvArray_Free(&sink.words);
        std::free(outline.words);
        SkelvCffFont_Destroy(font);
        if (table) table->Release(table);
    }
    // Runs glyph g in font units (a font matrix of 1.0 through a unit transform): the words.
    std::vector<int32_t> glyph(uint32_t g, int32_t* advance) {
        SkelvPathSink_PrepareOutline(&sink, &outline, 2);
        SkelvByteCursor cursor{};
        if (SkelvCffFont_GetCharString(font, g, &cursor)) return {};
        SkelvCffPen pen{&sink, {1 << 30, 0, 0, 1 << 30, 0, 0}, 1 << 16, 0, 0, 1 << 16, 0, 0, nullptr};
        SkelvCharString_Run(font, &cursor, &pen, advance);
        SkelvByteCursor_Close(&cursor);
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < sink.words.count; ++i) {
            int32_t w = reinterpret_cast<int32_t*>(sink.words.data)[i];
            out.push_back(w > 4 || w < 0 ? w / 65536 : w);
        }
        return out;
    }
};

// Charstring bytes: integers (one byte for -107..107, else three), operators as given.
std::vector<uint8_t> cs(std::initializer_list<int32_t> items) {
    std::vector<uint8_t> out;
    for (int32_t v : items) {
        if (v >= 1000) {
            out.push_back(uint8_t(v - 1000));  // an operator
        } else if (v < -107 || v > 107) {
            out.push_back(28), out.push_back(uint8_t(uint32_t(v) >> 8)), out.push_back(uint8_t(v));
        } else {
            out.push_back(uint8_t(v + 139));
        }
    }
    return out;
}
constexpr int32_t kRmoveto = 1021, kRlineto = 1005, kEndchar = 1014, kCallsubr = 1010, kReturn = 1011;
constexpr int32_t kHstem = 1001, kHintmask = 1019, kRrcurveto = 1008;

TEST(SkelvCff, DrawsClosesAndTakesTheWidth) {
    CffBuilder b;
    b.charStrings = {cs({kEndchar}), cs({50, 10, 20, kRmoveto, 30, 0, 0, 40, kRlineto, kEndchar})};
    CffRun r(b);
    ASSERT_NE(r.font, nullptr) << std::hex << r.error;
    int32_t advance = 0;
    std::vector<int32_t> w = r.glyph(1, &advance);
    EXPECT_EQ(w, (std::vector<int32_t>{1, 10, 20, 2, 40, 20, 2, 40, 60, 2, 10, 20}));  // closed on its start
    EXPECT_EQ(advance, 50 << 16);  // nominalWidthX 0 plus the extra operand
    EXPECT_EQ(r.error, 0);
}

TEST(SkelvCff, SubroutinesHintsAndLimits) {
    CffBuilder b;
    // Local subroutine 0 (biased: number -107) draws a line; nested calls of subroutine 1 recurse.
    b.localSubrs = {cs({10, 0, kRlineto, kReturn}), cs({-106, kCallsubr, kReturn})};
    b.charStrings = {
        cs({0, 0, kRmoveto, -107, kCallsubr, 0, 10, kRlineto, kEndchar}),
        // Nine stems and a hint mask of two bytes, then a hstem that adds nothing.
        std::vector<uint8_t>{},
        cs({-106, kCallsubr, kEndchar}),
        cs({1, 2, 3, 4, kEndchar}),
    };
    std::vector<uint8_t>& hinted = b.charStrings[1];
    for (int i = 0; i < 9; ++i) hinted.push_back(uint8_t(139 + 5)), hinted.push_back(uint8_t(139 + 2));
    hinted.push_back(uint8_t(kHstem - 1000));
    hinted.push_back(uint8_t(kHintmask - 1000));
    hinted.push_back(0xFF), hinted.push_back(0x80);
    for (uint8_t v : cs({0, 0, kRmoveto, 1, 1, 1, 1, 1, 1, kRrcurveto, kEndchar})) hinted.push_back(v);
    CffRun r(b);
    ASSERT_NE(r.font, nullptr) << std::hex << r.error;
    int32_t advance = 0;
    EXPECT_EQ(r.glyph(0, &advance), (std::vector<int32_t>{1, 0, 0, 2, 10, 0, 2, 10, 10, 2, 0, 0}));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.glyph(1, &advance), (std::vector<int32_t>{1, 0, 0, 4, 1, 1, 2, 2, 3, 3, 2, 0, 0}));
    EXPECT_EQ(r.error, 0);
    r.glyph(2, &advance);  // subroutine 1 calls itself until ten levels are active
    EXPECT_EQ(r.error, 0x031F2C0F);
    r.error = 0;
    r.glyph(3, &advance);
    EXPECT_EQ(r.error, 0x054B2C0F);  // endchar with four operands
}

TEST(SkelvCff, HeaderAndDictChecks) {
    struct Case {
        const char* what;
        CffBuilder b;
        int32_t error;
    };
    CffBuilder major2;
    major2.major = 2;
    major2.charStrings = {cs({kEndchar})};
    CffBuilder two;
    two.fonts = 2;
    two.charStrings = {cs({kEndchar})};
    CffBuilder multipleMaster;
    multipleMaster.charStrings = {cs({kEndchar})};
    multipleMaster.extraTop = {12, 24};
    CffBuilder reserved;
    reserved.charStrings = {cs({kEndchar})};
    reserved.extraPrivate = {22};
    CffBuilder realOffset;  // CharStrings at offset 1.0: integers only
    realOffset.charStrings = {cs({kEndchar})};
    realOffset.extraTop = {30, 0x1F, 17};
    CffBuilder bareOperator;  // 12 15 pops one 16.16 operand
    bareOperator.charStrings = {cs({kEndchar})};
    bareOperator.extraTop = {12, 15};
    const Case cases[] = {
        {"major version 2", major2, 0x00D02D07},
        {"two fonts", two, 0x00D92D07},
        {"multiple master", multipleMaster, 0x03D02D07},
        {"reserved byte", reserved, 0x04382D07},
        {"an offset given as a real", realOffset, 0x00703302},
        {"12 15 without its operand", bareOperator, 0x007E3302},
    };
    for (const auto& c : cases) {
        CffRun r(c.b);
        EXPECT_EQ(r.font, nullptr) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.host.live, 1) << c.what;  // only the table reader is left
    }
}

TEST(SkelvCff, RealsAndDeltaArrays) {
    CffBuilder b;
    b.charStrings = {cs({kEndchar})};
    // BlueValues -15 0 470 15 (as deltas), BlueScale -1 (ignored), FontMatrix 0.001 0 0 0.001 0 0
    // with reals, nominalWidthX -2.25.
    b.extraPrivate = {139 - 15, 139,  248, 470 - 108 - 256, 139 + 15, 6, 30, 0xE1, 0xFF, 12, 9, 30, 0xE2,
                      0xA2,     0x5F, 21};
    b.extraTop = {30, 0x0A, 0x00, 0x1F, 139, 139, 30, 0x0A, 0x00, 0x1F, 139, 139, 12, 7};
    CffRun r(b);
    ASSERT_NE(r.font, nullptr) << std::hex << r.error;
    EXPECT_EQ(r.font->blueCount, 4);
    EXPECT_EQ(std::vector<int32_t>(r.font->blueValues, r.font->blueValues + 4),
              (std::vector<int32_t>{-15 << 16, -15 << 16, 455 << 16, 470 << 16}));
    EXPECT_EQ(r.font->blueScale, 2597);
    EXPECT_EQ(r.font->fontMatrix[0], 1073742);
    EXPECT_EQ(r.font->fontMatrix[3], 1073742);
    EXPECT_EQ(r.font->nominalWidthX, -147456);
}

// The Top DICT's names and metrics are kept as given: string ids, integers, 16.16 values; a zero
// with an exponent of nine digits is zero.
TEST(SkelvCff, TopDictValuesAreKept) {
    CffBuilder b;
    b.charStrings = {cs({kEndchar})};
    Bytes top;
    for (int32_t v : {-10, -20, 1000, 900}) integer(top, v);
    top.u8(5);
    integer(top, 391);
    top.u8(2);  // FullName
    integer(top, 4242);
    top.u8(13);  // UniqueID
    integer(top, 1);
    top.u8(12).u8(1);                                                               // isFixedPitch
    top.u8(30).u8(0xE1).u8(0x2A).u8(0x5F).u8(12).u8(2);                             // ItalicAngle -12.5
    top.u8(30).u8(0x0B).u8(0x99).u8(0x99).u8(0x99).u8(0x99).u8(0x9F).u8(12).u8(8);  // StrokeWidth 0E999999999
    b.extraTop = top.data;
    CffRun r(b);
    ASSERT_NE(r.font, nullptr) << std::hex << r.error;
    EXPECT_EQ(std::vector<int32_t>(r.font->fontBBox, r.font->fontBBox + 4),
              (std::vector<int32_t>{-10 << 16, -20 << 16, 1000 << 16, 900 << 16}));
    EXPECT_EQ(r.font->fullName, 391);
    EXPECT_EQ(r.font->uniqueId, 4242);
    EXPECT_EQ(r.font->isFixedPitch, 1);
    EXPECT_EQ(r.font->italicAngle, -(25 << 15));
    EXPECT_EQ(r.font->strokeWidth, 0);
    EXPECT_EQ(r.font->major, 1u);
    EXPECT_EQ(r.font->headerSize, 4u);
}

// ---- hinting and stem darkening ----

constexpr int32_t kOne = 1 << 16;

// DICT entries: operands as 5-byte integers, then the operator bytes.
std::vector<uint8_t> dictEntry(std::initializer_list<int32_t> operands, std::initializer_list<uint8_t> op) {
    Bytes b;
    for (int32_t v : operands) integer(b, v);
    for (uint8_t o : op) b.u8(o);
    return b.data;
}

// A whole font around a CFF table: 1000 units per em, ascender 880, descender -120.
struct CffScaler {
    CountingHost host;
    std::vector<uint8_t> bytes;
    SkelvError error = 0;
    SkelvFontStream* stream = nullptr;
    SkelvFont* font = nullptr;
    SkelvScaler* scaler = nullptr;
    SkelvGlyphOutline outline{};

    explicit CffScaler(const CffBuilder& cff, int32_t renderFlags = 0) {
        uint32_t n = uint32_t(cff.charStrings.size());
        SfntBuilder b;
        b.signature = 0x4F54544F;
        b.tables["head"] = headTable(1000);
        b.tables["hhea"] = hheaTable(880, -120, 0, n);
        b.tables["cmap"] = cmapTable({{3, 1, format4({{'A', 'A', -'A'}})}});
        Bytes hmtx, maxp;
        for (uint32_t i = 0; i < n; ++i) hmtx.u16(500).s16(0);
        maxp.u32(0x00005000).u16(n);
        b.tables["hmtx"] = hmtx.data;
        b.tables["maxp"] = maxp.data;
        b.tables["CFF "] = cff.table();
        bytes = b.font();
        stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
        font = SkelvFont_Create(&host.ops, &error, stream, 0);
        if (font) scaler = SkelvScaler_Create(&host.ops, &error, font, &host.ops, 1, renderFlags);
    }
    ~CffScaler() {
        host.ops.Free(&host.ops, outline.words);
        if (scaler) SkelvScaler_Destroy(scaler);
        SkelvFont_Destroy(font);
        if (stream) stream->Destroy(stream);
        EXPECT_EQ(host.live, 0);
    }
    void draw(uint32_t glyph, int32_t ppem) {
        SkelvTransform t{ppem * kOne, 0, 0, ppem * kOne, 0, 0};
        SkelvScaler_GetOutline(scaler, &error, glyph, &t, &outline);
    }
};

TEST(SkelvCffDarkening, AmountsBySize) {
    struct Case {
        const char* what;
        int32_t w, emRatio, ppem, bolden, darken, amount;
    } cases[] = {
        // s = 800 per thousand: (525/10 - 0.25 x 80) / 2 = 16.25 units per side.
        {"StdVW 80 at 10 ppem", 80 * kOne, kOne, 10 * kOne, 0, 1, 1064960},
        {"thin stems at 4 ppem", 80 * kOne, kOne, 4 * kOne, 0, 1, 50 * kOne},  // s = 320: 400/4/2
        {"s of 1200", 80 * kOne, kOne, 15 * kOne, 0, 1, 600747},               // 275/15/2
        {"s of 2400: none", 80 * kOne, kOne, 30 * kOne, 0, 1, 0},
        {"no darkening, no bold", 80 * kOne, kOne, 10 * kOne, 0, 0, 0},
        {"bold alone is halved", 80 * kOne, kOne, 10 * kOne, 15 * kOne, 0, 7 * kOne + kOne / 2},
        {"an em ratio below 0.01", 80 * kOne, 654, 10 * kOne, 15 * kOne, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkelvCff_DarkeningAmount(c.w, c.emRatio, c.ppem, c.bolden, c.darken), c.amount) << c.what;
}

TEST(SkelvCffDarkening, SizeSetupFollowsFlagsAndSize) {
    CffBuilder b;
    b.charStrings = {cs({100, 0, kRmoveto, 80, 0, 0, 600, -80, 0, kRlineto, kEndchar})};
    b.extraPrivate = dictEntry({80}, {11});  // StdVW
    CffScaler f(b, 2);
    ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
    f.draw(0, 10);
    ASSERT_EQ(f.error, 0) << std::hex << f.error;
    const SkelvCffSizeState& z = f.scaler->cffSize;
    EXPECT_EQ(z.vStemWidth, 80 * kOne);
    EXPECT_EQ(z.outsetX, 1064960);
    EXPECT_EQ(z.hStemWidth, 110 * kOne);  // no StdHW: the stem counts as thick
    EXPECT_TRUE(z.outsetActive);
    EXPECT_EQ(z.unitScaleY, 655);  // 0.001 x 10 pixels
    // Without the darkening flag the same size darkens nothing.
    SkelvScaler_SetRenderFlags(f.scaler, &f.error, 0);
    f.draw(0, 10);
    EXPECT_EQ((std::array{z.outsetX, z.outsetY, z.outsetActive}), (std::array{0, 0, 0}));
    // The monochrome threshold: half of 80 units at 10 ppem (0.4 pixel) against 110 units: 102.
    SkelvScaler_SetRenderMode(f.scaler, &f.error, 0);
    SkelvGlyphBitmap bitmap{};
    SkelvTransform t{10 * kOne, 0, 0, -10 * kOne, 0, 0};
    SkelvScaler_RenderGlyph(f.scaler, &f.error, 0, &t, &bitmap);
    EXPECT_EQ(f.error, 0);
    EXPECT_EQ(z.monoThreshold, 102);
    // Far below a pixel per em the formula gives 0, which would ink the uncovered pixels of the
    // box too: the threshold stays at 1.
    SkelvTransform tiny{kOne / 50, 0, 0, -kOne / 50, 0, 0};
    SkelvScaler_RenderGlyph(f.scaler, &f.error, 0, &tiny, &bitmap);
    EXPECT_EQ(f.error, 0);
    EXPECT_EQ(z.monoThreshold, 1);
    f.host.ops.Free(&f.host.ops, bitmap.pixels);
}

// A bar 80 units wide and 600 high, counter-clockwise (1) and clockwise (2).
CffBuilder barFont(const std::vector<uint8_t>& privateDict) {
    CffBuilder b;
    b.charStrings = {cs({kEndchar}), cs({100, 0, kRmoveto, 80, 0, 0, 600, -80, 0, kRlineto, kEndchar}),
                     cs({100, 0, kRmoveto, 0, 600, 80, 0, 0, -600, kRlineto, kEndchar})};
    b.extraPrivate = privateDict;
    return b;
}

double pixels(int32_t v) { return v / 65536.0; }

TEST(SkelvCffHinting, DarkeningWithoutHintingOffsetsOutwards) {
    CffScaler f(barFont(dictEntry({80}, {11})), 2);
    ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
    // outsetX 16.25 units a side; the top rises by twice outsetY (13.75 units for a 110-unit
    // stem at 10 ppem); y is y x unitScaleY without grid fitting.
    for (uint32_t glyph : {1u, 2u}) {
        f.draw(glyph, 10);
        ASSERT_EQ(f.error, 0) << std::hex << f.error;
        EXPECT_NEAR(pixels(f.outline.xMin), 0.8375, 1 / 64.0) << glyph;
        EXPECT_NEAR(pixels(f.outline.xMax), 1.9625, 1 / 64.0) << glyph;
        EXPECT_NEAR(pixels(f.outline.yMin), 0, 1 / 64.0) << glyph;
        EXPECT_NEAR(pixels(f.outline.yMax), 6.275, 1 / 64.0) << glyph;
        std::vector<int32_t> w(f.outline.words, f.outline.words + f.outline.wordCount);
        ASSERT_GE(w.size(), 3u);
        // The contour ends on its start.
        EXPECT_EQ((std::array{w[w.size() - 2], w[w.size() - 1]}), (std::array{w[1], w[2]})) << glyph;
    }
    EXPECT_EQ(f.scaler->cffSize.outsetY, 901120);  // 13.75
}

TEST(SkelvCffHinting, BlueZonesPinStemEdges) {
    // BlueValues -15 0 470 485; stems from -10 to 70 and from 400 to 480 around a box.
    std::vector<uint8_t> priv = dictEntry({-15, 15, 470, 15}, {6});
    CffBuilder b;
    b.charStrings = {cs({-10, 80, 330, 80, kHstem, 0, -10, kRmoveto, 100, 0, 0, 490, -100, 0, kRlineto, kEndchar})};
    b.extraPrivate = priv;
    CffScaler f(b, 1);
    ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
    // At 10 ppem the scale (0.01) is below BlueScale: overshoots flatten onto the zones' flat
    // edges, 0 and round(4.7 + boost) = 5 pixels.
    f.draw(0, 10);
    ASSERT_EQ(f.error, 0) << std::hex << f.error;
    EXPECT_TRUE(f.scaler->cffSize.blues.flattenOvershoot);
    EXPECT_EQ((std::array{f.outline.yMin, f.outline.yMax}), (std::array{0, 5 << 16}));
    // At 50 ppem (no flattening) both 10-unit overshoots are at least BlueShift (7) beyond their
    // zone's flat edge: a pixel below 0 and a pixel above round(23.5).
    f.draw(0, 50);
    EXPECT_FALSE(f.scaler->cffSize.blues.flattenOvershoot);
    EXPECT_EQ((std::array{f.outline.yMin, f.outline.yMax}), (std::array{-(1 << 16), 25 << 16}));
    // Unhinted, the same glyph keeps its outline.
    SkelvScaler_SetRenderFlags(f.scaler, &f.error, 0);
    f.draw(0, 10);
    EXPECT_NEAR(pixels(f.outline.yMin), -0.1, 1 / 256.0);
}

TEST(SkelvCffHinting, IdeographicFontsGetEmBoxHints) {
    CffBuilder b = barFont(dictEntry({1}, {12, 17}));  // LanguageGroup 1, no BlueValues
    CffScaler f(b, 1);
    ASSERT_NE(f.scaler, nullptr) << std::hex << f.error;
    f.draw(1, 10);
    ASSERT_EQ(f.error, 0) << std::hex << f.error;
    const SkelvBlueZones& z = f.scaler->cffSize.blues;
    EXPECT_TRUE(z.useEmBoxEdges);
    EXPECT_EQ(z.count, 0);
    // Ascender 880 and descender -120 span the em: -1.2 and 8.8 pixels, half a pixel beyond.
    EXPECT_EQ((std::array{z.emBottom.devicePos, z.emTop.devicePos}), (std::array{-(3 << 15), 19 << 15}));
}

SkelvBlueZones noZones() {
    SkelvBlueZones z{};
    return z;
}

TEST(SkelvEdgeMap, InitialMapAndRounding) {
    SkelvBlueZones blues = noZones();
    SkelvCffStems h{}, v{};
    SkelvHintMask mask{};
    SkelvError error = 0;
    // No horizontal stems: the initial map holds one synthetic edge at 0, so the baseline maps to 0.
    SkelvEdgeMap initial;
    SkelvEdgeMap_Init(&initial, &initial, &blues, 0, 1, 655);
    ASSERT_TRUE(SkelvEdgeMap_Build(&initial, &h, &v, &mask, 0, 1, &error));
    ASSERT_EQ(initial.count, 1);
    EXPECT_EQ(initial.edges[0].flags, kSkelvEdgeGhostBottom | kSkelvEdgeLocked | kSkelvEdgeSynthetic);
    EXPECT_EQ(SkelvEdgeMap_Map(&initial, 0), 0);
    EXPECT_EQ(SkelvEdgeMap_Map(&initial, 500 << 16), SkelvFixed_Mul(500 << 16, 655));

    // Two stems at scale 1 (device = character units) whose rounding would bring them within
    // half a pixel: each moves only where it has room, and the pair keeps its width.
    struct Case {
        const char* what;
        double a0, a1, b0, b1;
        double expected[4];
    } cases[] = {
        {"no room up: the lower stem rounds down", 10.6, 11.6, 12.0, 13.0, {10, 11, 12, 13}},
        {"room both ways: the nearer pixel", 10.3, 11.3, 14.0, 15.0, {10, 11, 14, 15}},
        {"the upper moves away from the lower", 10.6, 11.6, 12.3, 13.3, {10, 11, 12, 13}},
        {"far apart: each to its nearer pixel", 10.6, 11.6, 20.2, 21.2, {11, 12, 20, 21}},
    };
    auto fixed = [](double d) { return int32_t(d * 65536); };
    for (const Case& c : cases) {
        SkelvCffStems stems{};
        stems.items[0] = {0, fixed(c.a0), fixed(c.a1), 0, 0};
        stems.items[1] = {0, fixed(c.b0), fixed(c.b1), 0, 0};
        stems.count = 2;
        SkelvEdgeMap init, map;
        SkelvEdgeMap_Init(&init, &init, &blues, 0, 1, 1 << 16);
        SkelvEdgeMap_Init(&map, &init, &blues, 0, 1, 1 << 16);
        SkelvHintMask all{};
        ASSERT_TRUE(SkelvEdgeMap_Build(&map, &stems, &v, &all, 0, 0, &error)) << c.what;
        ASSERT_EQ(map.count, 4) << c.what;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(map.edges[i].devicePos, fixed(c.expected[i])) << c.what << " edge " << i;
        // The stems remember where they went; a later map takes them locked.
        EXPECT_TRUE(stems.items[0].used && stems.items[1].used) << c.what;
        EXPECT_EQ(stems.items[1].lowDevice, fixed(c.expected[2])) << c.what;
    }
}

TEST(SkelvEdgeMap, RefusedHintsAndTooManyStems) {
    SkelvBlueZones blues = noZones();
    SkelvEdgeMap map;
    SkelvEdgeMap_Init(&map, nullptr, &blues, 0, 1, 1 << 16);
    auto edge = [](int32_t flags, int32_t at) { return SkelvStemEdge{flags, 0, at << 16, at << 16, 1 << 16}; };
    SkelvStemEdge b0 = edge(kSkelvEdgePairBottom, 10), t0 = edge(kSkelvEdgePairTop, 20);
    SkelvEdgeMap_Insert(&map, &b0, &t0);
    ASSERT_EQ(map.count, 2);
    struct Case {
        const char* what;
        int32_t bottom, top;
    } refused[] = {
        {"inverted", 40, 30}, {"overlapping", 5, 15}, {"inside the pair", 12, 18}, {"same position", 10, 25}};
    for (const Case& c : refused) {
        SkelvStemEdge b = edge(kSkelvEdgePairBottom, c.bottom), t = edge(kSkelvEdgePairTop, c.top);
        SkelvEdgeMap_Insert(&map, &b, &t);
        EXPECT_EQ(map.count, 2) << c.what;
    }
    SkelvStemEdge inside = edge(kSkelvEdgeGhostBottom, 15);
    SkelvEdgeMap_Insert(&map, &inside, nullptr);
    EXPECT_EQ(map.count, 2) << "a single edge inside a pair";
    // The map holds at most 192 edges.
    for (int32_t i = 0; i < 200; ++i) {
        SkelvStemEdge b = edge(kSkelvEdgePairBottom, 100 + 3 * i), t = edge(kSkelvEdgePairTop, 101 + 3 * i);
        SkelvEdgeMap_Insert(&map, &b, &t);
    }
    EXPECT_EQ(map.count, 192);

    // More than 96 stems and no hint mask: the build fails with its code.
    SkelvCffStems h{}, v{};
    h.count = 97;
    SkelvHintMask mask{};
    SkelvError error = 0;
    SkelvEdgeMap initial;
    SkelvEdgeMap_Init(&initial, &initial, &blues, 0, 1, 1 << 16);
    EXPECT_FALSE(SkelvEdgeMap_Build(&initial, &h, &v, &mask, 0, 1, &error));
    EXPECT_EQ(error, 0x00742C0F);
}

}  // namespace
