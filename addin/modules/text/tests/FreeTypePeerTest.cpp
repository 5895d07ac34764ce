// FreeType as the peer: over installed fonts, the character map, the advances, the font-wide
// values and the family name equal FreeType's answers exactly.
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvNameTable.h"

#include "TextTestSupport.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

const char* const kFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/opentype/freefont/FreeSans.otf",
    "/usr/share/fonts/opentype/freefont/FreeSerifBoldItalic.otf",
};

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Peer {
    std::vector<uint8_t> bytes;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    CountingHost host;
    SkelvError error = 0;
    SkelvFontStream* stream = nullptr;
    SkelvFont* font = nullptr;

    explicit Peer(const char* path) : bytes(readFile(path)) {
        if (bytes.empty()) return;
        FT_Init_FreeType(&library);
        FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face);
        stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
        font = SkelvFont_Create(&host.ops, &error, stream, 0);
    }
    ~Peer() {
        SkelvFont_Destroy(font);
        if (stream) stream->Destroy(stream);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
        EXPECT_EQ(host.live, 0);
    }
};

class FreeTypePeer : public ::testing::TestWithParam<const char*> {};

TEST_P(FreeTypePeer, CharacterMapEqualsFreeTypes) {
    Peer p(GetParam());
    if (p.bytes.empty()) GTEST_SKIP() << GetParam() << " is not installed";
    ASSERT_NE(p.face, nullptr);
    ASSERT_NE(p.font, nullptr) << std::hex << p.error;
    ASSERT_EQ(FT_Select_Charmap(p.face, FT_ENCODING_UNICODE), 0);
    SkelvError e = 0;
    FT_UInt glyph = 0;
    int mapped = 0;
    for (FT_ULong c = FT_Get_First_Char(p.face, &glyph); glyph != 0; c = FT_Get_Next_Char(p.face, c, &glyph)) {
        ASSERT_EQ(SkelvFont_GetGlyph(&e, p.font, uint32_t(c)), glyph) << std::hex << "U+" << c;
        ++mapped;
    }
    EXPECT_GT(mapped, 100);
    for (uint32_t c = 0; c < 0x30000; c += 7)
        ASSERT_EQ(SkelvFont_GetGlyph(&e, p.font, c), FT_Get_Char_Index(p.face, c)) << std::hex << "U+" << c;
    EXPECT_EQ(e, 0);
}

TEST_P(FreeTypePeer, MetricsAndFontValuesEqualFreeTypes) {
    Peer p(GetParam());
    if (p.bytes.empty()) GTEST_SKIP() << GetParam() << " is not installed";
    ASSERT_NE(p.font, nullptr) << std::hex << p.error;
    SkelvError e = 0;
    EXPECT_EQ(SkelvFont::GetUnitsPerEm(p.font), p.face->units_per_EM);
    int32_t box[4];
    SkelvFont_GetBoundingBox(p.font, &box[0], &box[1], &box[2], &box[3]);
    EXPECT_EQ((std::array{box[0], box[1], box[2], box[3]}),
              (std::array{int32_t(p.face->bbox.xMin), int32_t(p.face->bbox.yMin), int32_t(p.face->bbox.xMax),
                          int32_t(p.face->bbox.yMax)}));
    for (FT_Long g = 0; g < p.face->num_glyphs; ++g) {
        FT_Fixed advance = 0;
        ASSERT_EQ(FT_Get_Advance(p.face, FT_UInt(g), FT_LOAD_NO_SCALE, &advance), 0);
        ASSERT_EQ(SkelvFont_GetAdvance(&e, p.font, uint32_t(g)), advance) << "glyph " << g;
    }
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(p.face, FT_SFNT_OS2));
    auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(p.face, FT_SFNT_POST));
    ASSERT_NE(os2, nullptr);
    ASSERT_NE(post, nullptr);
    int32_t a, d, g;
    SkelvFont_GetLineMetrics(p.font, &a, &d, &g);
    ASSERT_GT(os2->sTypoAscender, os2->sTypoDescender);
    EXPECT_EQ((std::array{a, d, g}),
              (std::array{int32_t(os2->sTypoAscender), int32_t(os2->sTypoDescender), int32_t(os2->sTypoLineGap)}));
    EXPECT_EQ(SkelvFont_GetWeightClass(p.font), os2->usWeightClass);
    int32_t position, thickness;
    SkelvFont_GetUnderline(p.font, &position, &thickness);
    EXPECT_EQ(position, post->underlinePosition);
    EXPECT_EQ(thickness, post->underlineThickness);
    SkelvFont_GetStrikeout(p.font, &position, &thickness);
    EXPECT_EQ(position, os2->yStrikeoutPosition);
    EXPECT_EQ(thickness, os2->yStrikeoutSize);
    EXPECT_EQ(SkelvFont_HasCompactOutlines(p.font), std::string(GetParam()).ends_with(".otf") ? 1 : 0);
    EXPECT_EQ(e, 0);
}

struct FirstName : SkelvFamilyNameCallback {
    std::u16string name;
    FirstName() {
        deliver = [](SkelvFamilyNameCallback* self, const uint16_t* n, int32_t length, int32_t, int32_t) -> int32_t {
            static_cast<FirstName*>(self)->name.assign(n, n + length);
            return 0;
        };
    }
};

TEST_P(FreeTypePeer, FamilyNameEqualsFreeTypes) {
    Peer p(GetParam());
    if (p.bytes.empty()) GTEST_SKIP() << GetParam() << " is not installed";
    ASSERT_NE(p.font, nullptr);
    FirstName first;
    SkelvError e = 0;
    EXPECT_EQ(SkelvFont_EnumerateFamilyNames(&e, p.font, &first), 0);
    std::string ascii(first.name.begin(), first.name.end());
    EXPECT_EQ(ascii, p.face->family_name);
}

INSTANTIATE_TEST_SUITE_P(InstalledFonts, FreeTypePeer, ::testing::ValuesIn(kFonts));

}  // namespace
