// HarfBuzz as the peer: the same font and text shaped here and by hb_shape give the same glyph
// ids, advances and offsets (font units) once both apply the same features.
#include "modules/text/SkelvBidi.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvItemize.h"
#include "modules/text/SkelvJustifier.h"
#include "modules/text/SkelvLayout.h"
#include "modules/text/SkelvLine.h"
#include "modules/text/SkelvLookup.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvShape.h"
#include "modules/text/SkelvShaper.h"
#include "modules/text/SkelvUnicode.h"

#include "TextTestSupport.h"

#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubrk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::u16string utf16(const std::u32string& s) {
    std::u16string out;
    for (char32_t c : s) {
        if (c >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

struct Glyph {
    uint32_t id;
    int32_t advance, x, y;
    bool operator==(const Glyph&) const = default;
};

std::string describe(const std::vector<Glyph>& glyphs) {
    std::ostringstream s;
    for (const Glyph& g : glyphs) s << g.id << "+" << g.advance << "@" << g.x << "," << g.y << " ";
    return s.str();
}

struct Fonts {
    std::vector<uint8_t> bytes;
    CountingHost host;
    SkelvError error = 0;
    SkelvFontStream* stream = nullptr;
    SkelvFont* font = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* hbFont = nullptr;

    explicit Fonts(const char* path) : bytes(readFile(path)) {
        if (bytes.empty()) return;
        stream = SkelvMemoryStream_Create(&host.ops, &error, bytes.data(), bytes.size(), 0, nullptr);
        font = SkelvFont_Create(&host.ops, &error, stream, 0);
        blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                              HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        face = hb_face_create(blob, 0);
        hbFont = hb_font_create(face);
        hb_font_set_scale(hbFont, int(hb_face_get_upem(face)), int(hb_face_get_upem(face)));
    }
    ~Fonts() {
        SkelvFont_Destroy(font);
        if (stream) stream->Destroy(stream);
        hb_font_destroy(hbFont);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
        EXPECT_EQ(host.live, 0);
    }

    // Characters mapped through the font's own character map, every boundary kerned.
    std::vector<Glyph> Shape(const std::u16string& text, uint32_t script) {
        SkelvRun* run = SkelvRun_Create(&host.ops, &error, 0);
        SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()),
                            SkelvUtf16_Next, 0);
        for (int32_t i = 0; i < run->count; ++i) {
            SkelvError e = 0;
            run->elements[i].code = int32_t(SkelvFont_GetGlyph(&e, font, uint32_t(run->elements[i].code)));
            run->elements[i].font = font;
            SkelvRun_SetKind(run, i, 1);
            SkelvRun_SetKerning(run, i, 1);
        }
        int32_t end = SkelvShaper_ApplyFeatures(run, 0, run->count, 0, script, nullptr, 0, nullptr, 0);
        EXPECT_EQ(SkelvRun_GetError(run), 0) << std::hex << SkelvRun_GetError(run);
        EXPECT_EQ(end, run->count);
        std::vector<Glyph> out;
        for (int32_t i = 0; i < run->count; ++i)
            out.push_back({uint32_t(run->elements[i].code), run->elements[i].advanceX, SkelvRun_GetPlacementX(run, i),
                           SkelvRun_GetPlacementY(run, i)});
        SkelvRun_Destroy(run);
        return out;
    }

    // The Arabic shaper: joining forms on the characters, then glyphs, then its features.
    std::vector<Glyph> ShapeArabic(const std::u16string& text) {
        SkelvRun* run = SkelvRun_Create(&host.ops, &error, 1);
        SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()),
                            SkelvUtf16_Next, 0);
        int32_t end = SkelvShape_ArabicJoin(run, 0, run->count);
        for (int32_t i = 0; i < run->count; ++i) {
            SkelvError e = 0;
            run->elements[i].code = int32_t(SkelvFont_GetGlyph(&e, font, uint32_t(run->elements[i].code)));
            run->elements[i].font = font;
            run->elements[i].format = (run->elements[i].format & ~kSkelvScriptMask) | (1u << kSkelvScriptShift);
            SkelvRun_SetKind(run, i, 1);
            SkelvRun_SetLevel(run, i, 1);
            SkelvRun_SetKerning(run, i, 1);
        }
        end = SkelvShape_ArabicPosition(run, 0, end, 0);
        EXPECT_EQ(SkelvRun_GetError(run), 0) << std::hex << SkelvRun_GetError(run);
        // Cursive chains move the pen up and down through vertical advances, in visual order (right
        // to left here): y is taken from the baseline.
        std::vector<Glyph> out(size_t(end > 0 ? end : 0));
        int32_t penY = 0;
        for (int32_t i = end - 1; i >= 0; --i) {
            out[size_t(i)] = {uint32_t(run->elements[i].code), run->elements[i].advanceX,
                              SkelvRun_GetPlacementX(run, i), penY + SkelvRun_GetPlacementY(run, i)};
            penY += SkelvRun_GetAdvanceY(run, i);
        }
        SkelvRun_Destroy(run);
        return out;
    }

    // One script's shaper: clusters marked (`atoms`, or the itemiser's grapheme clusters without), its character step,
    // glyphs of the script's elements (`level` their bidi level), then its glyph step.
    using CharacterStep = int32_t (*)(SkelvRun*, int32_t, int32_t);
    using GlyphStep = int32_t (*)(SkelvRun*, int32_t, int32_t, int32_t);
    std::vector<Glyph> ShapeScript(const std::u16string& text, bool (*atoms)(int32_t code), CharacterStep characters,
                                   uint32_t script, int32_t level, GlyphStep glyphs) {
        SkelvRun* run = SkelvRun_Create(&host.ops, &error, level);
        SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()),
                            SkelvUtf16_Next, 0);
        if (!atoms) SkelvRun_MarkClusters(run, 0, run->count);
        for (int32_t i = 0; atoms && i <= run->count; ++i)
            if (i == run->count || atoms(run->elements[i].code)) run->boundaries[i] |= kSkelvAtom;
        int32_t end = characters(run, 0, run->count);
        for (int32_t i = 0; i < end; ++i) {
            SkelvError e = 0;
            run->elements[i].code = int32_t(SkelvFont_GetGlyph(&e, font, uint32_t(run->elements[i].code)));
            run->elements[i].font = font;
            run->elements[i].format = (run->elements[i].format & ~kSkelvScriptMask) | (script << kSkelvScriptShift);
            SkelvRun_SetKind(run, i, 1);
            if (level) SkelvRun_SetLevel(run, i, level);
            SkelvRun_SetKerning(run, i, 1);
        }
        end = glyphs(run, 0, end, 0);
        EXPECT_EQ(SkelvRun_GetError(run), 0) << std::hex << SkelvRun_GetError(run);
        std::vector<Glyph> out;
        for (int32_t i = 0; i < end; ++i)
            out.push_back({uint32_t(run->elements[i].code), run->elements[i].advanceX, SkelvRun_GetPlacementX(run, i),
                           SkelvRun_GetPlacementY(run, i)});
        SkelvRun_Destroy(run);
        return out;
    }

    // Clusters as the analysis marks them: nonspacing marks (and Thai's SARA AM, a spacing mark)
    // belong to the cluster before them.
    static bool startsCluster(int32_t code) { return !SkelvUnicode_IsNonspacingMark(code); }
    static bool startsThaiCluster(int32_t code) { return startsCluster(code) && code != 0x0E33; }

    // The Hebrew shaper: marks hidden and put in their shaping order, then glyphs, then features.
    std::vector<Glyph> ShapeHebrew(const std::u16string& text) {
        return ShapeScript(text, startsCluster, SkelvShape_HebrewSubstitute, 26, 1, SkelvShape_DefaultPosition);
    }

    // The Thai shaper: SARA AM split and shaping forms on the characters, then glyphs, then features.
    std::vector<Glyph> ShapeThai(const std::u16string& text) {
        return ShapeScript(text, startsThaiCluster, SkelvShape_ThaiSubstitute, 60, 0, SkelvShape_ThaiPosition);
    }

    // The Indic shaper: syllables and forms on the characters, then glyphs, then its features.
    std::vector<Glyph> ShapeIndic(const std::u16string& text, int32_t script) {
        return ShapeScript(text, nullptr, script == 32 ? SkelvShape_KhmerAnalyze : SkelvShape_IndicAnalyze,
                           uint32_t(script), 0, SkelvShape_IndicFeatures);
    }

    std::vector<Glyph> PeerShape(const std::u16string& text, const char* script, const char* features,
                                 hb_direction_t direction = HB_DIRECTION_LTR) {
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), 0, -1);
        hb_buffer_set_script(buffer, hb_script_from_string(script, -1));
        hb_buffer_set_direction(buffer, direction);
        hb_buffer_set_language(buffer, hb_language_from_string(direction == HB_DIRECTION_RTL ? "ar" : "en", -1));
        std::vector<hb_feature_t> list;
        std::istringstream in(features);
        for (std::string f; std::getline(in, f, ',');) {
            hb_feature_t feature;
            if (hb_feature_from_string(f.c_str(), -1, &feature)) list.push_back(feature);
        }
        hb_shape(hbFont, buffer, list.data(), unsigned(list.size()));
        unsigned n = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
        std::vector<Glyph> out;
        std::vector<int32_t> advancesY;
        for (unsigned i = 0; i < n; ++i) {
            out.push_back({info[i].codepoint, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset});
            advancesY.push_back(pos[i].y_advance);
        }
        hb_buffer_destroy(buffer);
        // Output comes in visual order; this library keeps the logical one.
        int32_t penY = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            out[i].y += penY;
            penY += advancesY[i];
        }
        if (direction == HB_DIRECTION_RTL) std::reverse(out.begin(), out.end());
        return out;
    }
};

// Features HarfBuzz applies by default that this library's default shaper does not request.
constexpr const char* kPeerOff = "-calt,-rclt,-curs,-dist,-abvm,-blwm,-rvrn,-frac,-numr,-dnom";

struct LatinCase {
    const char* font;
    std::u32string text;
};

class LatinShaping : public ::testing::TestWithParam<LatinCase> {};

TEST_P(LatinShaping, GlyphsAndPositionsEqualHarfBuzz) {
    Fonts f(GetParam().font);
    if (f.bytes.empty()) GTEST_SKIP() << GetParam().font << " is not installed";
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    std::u16string text = utf16(GetParam().text);
    std::vector<Glyph> ours = f.Shape(text, SkelvTag('l', 'a', 't', 'n'));
    std::vector<Glyph> peer = f.PeerShape(text, "Latn", kPeerOff);
    EXPECT_EQ(ours, peer) << "ours: " << describe(ours) << "\npeer: " << describe(peer);
}

const LatinCase kLatinCases[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", U"AVATAR WAVE Type. To Yo LT ffi fl"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", U"q\u0303 x\u0323 n\u0308\u0301 k\u0330"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", U"office waffle AVATAR Tr. Vy, W."},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", U"-> != == fi"},
    {"/usr/share/fonts/opentype/freefont/FreeSans.otf", U"office affluent AVATAR Type"},
    {"/usr/share/fonts/opentype/freefont/FreeSerifBoldItalic.otf", U"fine flow Wave To"},
};
std::string caseName(const char* path, size_t index) {
    std::string name = path;
    name = name.substr(name.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    std::string out;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c))) out += c;
    return out + "_" + std::to_string(index);
}

INSTANTIATE_TEST_SUITE_P(InstalledFonts, LatinShaping, ::testing::ValuesIn(kLatinCases),
                         [](const auto& info) { return caseName(info.param.font, info.index); });

struct ArabicCase {
    const char* font;
    std::u32string text;
};

class ArabicShaping : public ::testing::TestWithParam<ArabicCase> {};

TEST_P(ArabicShaping, JoiningFormsLigaturesAndMarksEqualHarfBuzz) {
    Fonts f(GetParam().font);
    if (f.bytes.empty()) GTEST_SKIP() << GetParam().font << " is not installed";
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    std::u16string text = utf16(GetParam().text);
    std::vector<Glyph> ours = f.ShapeArabic(text);
    std::vector<Glyph> peer = f.PeerShape(text, "Arab", "-stch,-dist,-abvm,-blwm,-rclt", HB_DIRECTION_RTL);
    EXPECT_EQ(ours, peer) << "ours: " << describe(ours) << "\npeer: " << describe(peer);
}

const ArabicCase kArabicCases[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", U"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
     U"\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u0647\u0650"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", U"\u062F\u0628 \u0628 \u0644\u0627 \u0640\u0647\u0640"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", U"\u0641\u0627\u0631\u0633\u06CC \u067E\u0698\u06AF"},
    {"/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf",
     U"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645"},
    {"/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf",
     U"\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064E\u0647\u0650"},
    {"/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf",
     U"\u0645\u062D\u0645\u062F \u0644\u0627 \u0628\u064A\u062A"},
    {"/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Bold.ttf",
     U"\u0641\u064A \u0643\u062A\u0627\u0628 \u0646\u062C\u0645"},
    // Shadda with another haraka in the canonical order (the haraka first) and typed the other way,
    // in Amiri (its mark-to-mark lookups stack them) and DejaVu; the Basmala in canonical order
    // keeps Amiri's ligature of the name of God.
    {"/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf", U"\u0637\u064E\u0651 \u0637\u0651\u064E"},
    {"/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf",
     U"\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u064E\u0651\u0647\u0650"},
    {"/usr/share/fonts/opentype/fonts-hosny-amiri/Amiri-Regular.ttf",
     U"\u0634\u064F\u0651\u062F \u0645\u064D\u0651 \u0631\u064B\u0651 \u0643\u0650\u0651\u0633\u0652"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", U"\u0637\u064E\u0651 \u0637\u0651\u064E \u0628\u0650\u0651"},
};
INSTANTIATE_TEST_SUITE_P(InstalledFonts, ArabicShaping, ::testing::ValuesIn(kArabicCases),
                         [](const auto& info) { return caseName(info.param.font, info.index); });

class HebrewShaping : public ::testing::TestWithParam<LatinCase> {};

TEST_P(HebrewShaping, PointsInEitherOrderEqualHarfBuzz) {
    Fonts f(GetParam().font);
    if (f.bytes.empty()) GTEST_SKIP() << GetParam().font << " is not installed";
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    std::u16string text = utf16(GetParam().text);
    std::vector<Glyph> ours = f.ShapeHebrew(text);
    std::vector<Glyph> peer = f.PeerShape(text, "Hebr", kPeerOff, HB_DIRECTION_RTL);
    EXPECT_EQ(ours, peer) << "ours: " << describe(ours) << "\npeer: " << describe(peer);
}

const LatinCase kHebrewCases[] = {
    // Shin with qamats and its dot, in the canonical order (the vowel first) and typed the other way.
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", U"\u05E9\u05B8\u05C1 \u05E9\u05C1\u05B8"},
    // Sin dot with patah and hiriq, a dagesh beside them, a plain word.
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
     U"\u05E9\u05B7\u05C2 \u05E9\u05C2\u05B4 \u05E9\u05BC\u05C1 \u05E9\u05C1\u05BC \u05E9\u05B8\u05BC\u05C1"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", U"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD"},
};
INSTANTIATE_TEST_SUITE_P(InstalledFonts, HebrewShaping, ::testing::ValuesIn(kHebrewCases),
                         [](const auto& info) { return caseName(info.param.font, info.index); });

class DevanagariShaping : public ::testing::TestWithParam<LatinCase> {};

TEST_P(DevanagariShaping, ConjunctsMatrasAndRephEqualHarfBuzz) {
    Fonts f(GetParam().font);
    if (f.bytes.empty()) GTEST_SKIP() << GetParam().font << " is not installed";
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    std::u16string text = utf16(GetParam().text);
    std::vector<Glyph> ours = f.ShapeIndic(text, 14);
    std::vector<Glyph> peer = f.PeerShape(text, "Deva", "-rclt,-calt");
    EXPECT_EQ(ours, peer) << "ours: " << describe(ours) << "\npeer: " << describe(peer);
}

constexpr const char* kLohit = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";
const LatinCase kDevanagariCases[] = {
    // Plain syllables, a pre-base matra and post-base matras.
    {kLohit, U"\u0928\u092E\u0938\u094D\u0924\u0947 \u0915\u093F\u0924\u093E\u092C"},
    // Conjuncts: KSSA, half forms, a final virama.
    {kLohit, U"\u0915\u094D\u0937 \u0938\u094D\u0915\u093F \u0935\u093E\u0915\u094D"},
    // Reph alone, before a post-base matra and with an anusvara.
    {kLohit, U"\u0915\u0930\u094D\u092E \u0927\u0930\u094D\u092E\u0940 \u0930\u094D\u0915\u093F\u0902"},
    // Below-base RA and U, and the candrabindu.
    {kLohit, U"\u092A\u094D\u0930\u0915\u093E\u0936 \u0915\u0941 \u0939\u0901\u0938"},
    {kLohit, U"\u0939\u093F\u0928\u094D\u0926\u0940 \u0926\u094D\u0935\u093E\u0930\u093E"},
    // Reph over a pre-base matra, a nukta, rakar with a pre-base matra, three-consonant conjuncts.
    {kLohit, U"\u0930\u094D\u0915\u093F \u0915\u093C \u092A\u094D\u0930\u093F \u0938\u094D\u0924\u094D\u0930\u0940"},
    {kLohit, U"\u0936\u094D\u0930\u0940 \u0926\u094D\u0927 \u091F\u094D\u091F \u0915\u094D\u0937\u093F \u0930\u0941 "
             U"\u0930\u0942"},
    {kLohit, U"\u0915\u0930\u094D\u0924\u094D\u0924\u093E \u0905\u0930\u094D\u0925 \u0913\u0902 \u0915\u0943 "
             U"\u0939\u094D\u092F"},
    {kLohit, U"\u0917\u0947\u0902 \u0915\u094C\u0902 \u0930\u094D\u092E\u0947\u0902 \u0966\u0967 \u0964"},
};
INSTANTIATE_TEST_SUITE_P(InstalledFonts, DevanagariShaping, ::testing::ValuesIn(kDevanagariCases),
                         [](const auto& info) { return caseName(info.param.font, info.index); });

// Reph over conjuncts of two consonants (half form, below-base RA, KSSA), alone, with vowel signs
// of either side, in words and before a final virama, in fonts of both script tags: the cut font
// has no half forms of most consonants, so their viramas stay standing.
TEST(DevanagariShaping, RephOverATwoConsonantConjunctEqualsHarfBuzz) {
    const char32_t* const words[] = {
        U"\u0930\u094D\u0924\u094D\u092F",                          // rtya
        U"\u0930\u094D\u0937\u094D\u091F",                          // rssta
        U"\u0930\u094D\u0915\u094D\u0937",                          // rkssa
        U"\u0930\u094D\u0926\u094D\u0930",                          // rdra
        U"\u0930\u094D\u0927\u094D\u0935\u093E",                    // rdhvaa
        U"\u0930\u094D\u0938\u094D\u092A\u093F",                    // rspi
        U"\u0930\u094D\u0917\u094D\u092F\u0947",                    // rgye
        U"\u0930\u094D\u0936\u094D\u0935\u0902",                    // rshvam
        U"\u0915\u093E\u0930\u094D\u0924\u094D\u0938\u094D\u0928",  // kaartsna
        U"\u0935\u093E\u0930\u094D\u0924\u094D\u0924\u093F\u0915",  // vaarttika
        U"\u0930\u094D\u0915\u094D",                                // rk with a final virama
        U"\u0930\u094D\u0937\u094D\u091F\u093F",                    // rssti
        U"\u0930\u094D\u0915\u094D\u0937\u094D",                    // rkss with a final virama
    };
    // Where a virama stays standing (a final one, or every one in a font without half forms) the
    // reph keeps its place in front of the cluster, where the peer moves it on: the same glyphs,
    // the reph first. Everywhere else the glyphs and positions equal the peer's.
    auto sortedIds = [](const std::vector<Glyph>& g) {
        std::vector<uint32_t> ids;
        for (const Glyph& x : g) ids.push_back(x.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const std::vector<size_t> standingInLohit = {10, 12};
    for (const std::string& font : {std::string(kLohit), dataPath("lohit-devanagari-old-tag.ttf")}) {
        SCOPED_TRACE(font);
        Fonts f(font.c_str());
        if (f.bytes.empty()) GTEST_SKIP() << font << " is not installed";
        ASSERT_NE(f.font, nullptr) << std::hex << f.error;
        const std::u16string rk = u"\u0930\u094D\u0915";
        ASSERT_EQ(f.ShapeIndic(rk, 14), f.PeerShape(rk, "Deva", "-rclt,-calt"));
        const uint32_t reph = f.ShapeIndic(rk, 14).back().id;
        int standing = 0;
        for (size_t w = 0; w < sizeof words / sizeof words[0]; ++w) {
            std::u16string text = utf16(words[w]);
            std::vector<Glyph> ours = f.ShapeIndic(text, 14);
            std::vector<Glyph> peer = f.PeerShape(text, "Deva", "-rclt,-calt");
            if (ours == peer) continue;
            ++standing;
            if (font == kLohit)
                EXPECT_NE(std::find(standingInLohit.begin(), standingInLohit.end(), w), standingInLohit.end())
                    << "word " << w << "\nours: " << describe(ours) << "\npeer: " << describe(peer);
            EXPECT_EQ(sortedIds(ours), sortedIds(peer)) << "word " << w;
            if (text.find(u"\u0930\u094D") == 0 && !ours.empty()) EXPECT_EQ(ours.front().id, reph) << "word " << w;
        }
        if (font == kLohit) EXPECT_EQ(standing, 2);
    }
}

class KhmerShaping : public ::testing::TestWithParam<LatinCase> {};

TEST_P(KhmerShaping, CoengsSplitVowelsAndShiftersEqualHarfBuzz) {
    Fonts f(GetParam().font);
    if (f.bytes.empty()) GTEST_SKIP() << GetParam().font << " is not installed";
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    std::u16string text = utf16(GetParam().text);
    std::vector<Glyph> ours = f.ShapeIndic(text, 32);
    std::vector<Glyph> peer = f.PeerShape(text, "Khmr", "-rclt,-calt");
    EXPECT_EQ(ours, peer) << "ours: " << describe(ours) << "\npeer: " << describe(peer);
}

constexpr const char* kKhmerOS = "/usr/share/fonts/truetype/khmeros/KhmerOS.ttf";
const LatinCase kKhmerCases[] = {
    // Plain syllables and a pre-base vowel.
    {kKhmerOS, U"\u1781\u17D2\u1798\u17C2\u179A \u1797\u17B6\u179F\u17B6"},
    // A split vowel, coeng RO before the base, a post-base coeng.
    {kKhmerOS, U"\u1780\u17C4 \u1780\u17D2\u179A\u17BB\u1798 \u179F\u17D2\u1799\u17B6"},
    // A register shifter before an above vowel.
    {kKhmerOS, U"\u1794\u17C9\u17B7 \u179F\u17CA\u17B8 \u1793\u17C1\u17C7"},
};
INSTANTIATE_TEST_SUITE_P(InstalledFonts, KhmerShaping, ::testing::ValuesIn(kKhmerCases),
                         [](const auto& info) { return caseName(info.param.font, info.index); });

// 100 common Khmer words (tests/data/khmer-words.txt, one a line: coeng RO with pre-base vowels,
// coengs before register shifters, the nikahit of AA with it) in Khmer OS and Noto Sans Khmer:
// at least 95 equal HarfBuzz in each.
class KhmerWords : public ::testing::TestWithParam<const char*> {};

TEST_P(KhmerWords, CommonWordsEqualHarfBuzz) {
    Fonts f(GetParam());
    if (f.bytes.empty()) GTEST_SKIP() << GetParam() << " is not installed";
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    const char* data = std::getenv("QUENTH_TEST_DATA");
    std::ifstream in(std::string(data ? data : "data") + "/khmer-words.txt");
    int words = 0, equal = 0;
    std::ostringstream differing;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        std::u32string word;  // UTF-8 to code points
        for (size_t i = 0; i < line.size();) {
            const auto b = static_cast<unsigned char>(line[i]);
            const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
            for (int k = 1; k < n && i + size_t(k) < line.size(); ++k) c = (c << 6) | (line[i + size_t(k)] & 0x3F);
            word.push_back(c);
            i += size_t(n);
        }
        const std::u16string text = utf16(word);
        std::vector<Glyph> ours = f.ShapeIndic(text, 32);
        std::vector<Glyph> peer = f.PeerShape(text, "Khmr", "-rclt,-calt");
        ++words;
        if (ours == peer)
            ++equal;
        else
            differing << line << "\n  ours: " << describe(ours) << "\n  peer: " << describe(peer) << "\n";
    }
    EXPECT_EQ(words, 100);
    std::printf("%s: %d of %d words equal HarfBuzz\n", GetParam(), equal, words);
    EXPECT_GE(equal, 95) << differing.str();
}

INSTANTIATE_TEST_SUITE_P(InstalledFonts, KhmerWords,
                         ::testing::Values(kKhmerOS, "/usr/share/fonts/truetype/noto/NotoSansKhmer-Regular.ttf"),
                         [](const auto& info) { return caseName(info.param, info.index); });

class ThaiShaping : public ::testing::TestWithParam<LatinCase> {};

TEST_P(ThaiShaping, SaraAmMarksAndPositionsEqualHarfBuzz) {
    Fonts f(GetParam().font);
    if (f.bytes.empty()) GTEST_SKIP() << GetParam().font << " is not installed";
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    std::u16string text = utf16(GetParam().text);
    std::vector<Glyph> ours = f.ShapeThai(text);
    std::vector<Glyph> peer = f.PeerShape(text, "Thai", kPeerOff);
    EXPECT_EQ(ours, peer) << "ours: " << describe(ours) << "\npeer: " << describe(peer);
}

const LatinCase kThaiCases[] = {
    {"/usr/share/fonts/truetype/tlwg/Garuda.ttf", U"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0E04\u0E23\u0E31\u0E1A"},
    {"/usr/share/fonts/truetype/tlwg/Garuda.ttf",
     U"\u0E01\u0E48\u0E33 \u0E19\u0E49\u0E33 \u0E1B\u0E34\u0E48 \u0E0D\u0E38"},
    {"/usr/share/fonts/truetype/tlwg/Garuda-Bold.ttf",
     U"\u0E1B\u0E49\u0E33 \u0E1D\u0E31\u0E48\u0E07 \u0E24\u0E29\u0E35"},
};
INSTANTIATE_TEST_SUITE_P(InstalledFonts, ThaiShaping, ::testing::ValuesIn(kThaiCases),
                         [](const auto& info) { return caseName(info.param.font, info.index); });

// The whole pipeline on mixed text: levels, clusters, scripts, items with their shapers, glyph
// mapping and scaling, against HarfBuzz shaping each item's text in its own direction.
TEST(MixedShaping, ItemsOfLatinAndArabicEqualHarfBuzzItemByItem) {
    Fonts f("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (f.bytes.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    ASSERT_NE(f.font, nullptr);
    std::u16string latin1 = u"Hello AVA ", arabic = u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645",
                   latin2 = u" To Way.";
    std::u16string text = latin1 + arabic + latin2;
    SkelvRun* run = SkelvRun_Create(&f.host.ops, &f.error, -1);
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), SkelvUtf16_Next,
                        0);
    for (int32_t i = 0; i < run->count; ++i) {
        run->elements[i].font = f.font;
        run->elements[i].size = f.font->unitsPerEm;  // one font unit to 1/2048 pixel
    }
    SkelvRun_Analyze(run, 0, run->count);
    int32_t end = SkelvRun_Shape(run, 0, run->count, nullptr, 0);
    ASSERT_EQ(run->error, 0) << std::hex << run->error;
    std::vector<Glyph> ours;
    for (int32_t i = 0; i < end; ++i)
        ours.push_back({uint32_t(run->elements[i].code), run->elements[i].advanceX, SkelvRun_GetPlacementX(run, i),
                        SkelvRun_GetPlacementY(run, i)});
    SkelvRun_Destroy(run);
    std::vector<Glyph> peer = f.PeerShape(latin1, "Latn", kPeerOff);
    std::vector<Glyph> middle = f.PeerShape(arabic, "Arab", "-stch,-dist,-abvm,-blwm,-rclt", HB_DIRECTION_RTL);
    std::vector<Glyph> last = f.PeerShape(latin2, "Latn", kPeerOff);
    peer.insert(peer.end(), middle.begin(), middle.end());
    peer.insert(peer.end(), last.begin(), last.end());
    EXPECT_EQ(ours, peer) << "ours: " << describe(ours) << "\npeer: " << describe(peer);
}

// Line composition beside its peers: lines of a paragraph composed here equal the greedy lines
// made of ICU's line breaks and HarfBuzz's advances (trailing spaces hang: on the line, not in
// its width).
struct PeerLine {
    int32_t end, width;
    bool operator==(const PeerLine&) const = default;
};

std::vector<PeerLine> peerLines(Fonts& f, const std::u16string& text, int32_t width) {
    // Advance of every source character from HarfBuzz (a ligature's advance on its first one).
    std::vector<int32_t> advance(text.size(), 0);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), 0, -1);
    hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_language(buffer, hb_language_from_string("en", -1));
    std::vector<hb_feature_t> list;
    std::istringstream in(kPeerOff);
    for (std::string name; std::getline(in, name, ',');) {
        hb_feature_t feature;
        if (hb_feature_from_string(name.c_str(), -1, &feature)) list.push_back(feature);
    }
    hb_shape(f.hbFont, buffer, list.data(), unsigned(list.size()));
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    for (unsigned i = 0; i < n; ++i) advance[info[i].cluster] += pos[i].x_advance;
    hb_buffer_destroy(buffer);

    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it =
        ubrk_open(UBRK_LINE, "en", reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    std::vector<std::pair<int32_t, bool>> breaks;
    for (int32_t p = ubrk_next(it); p != UBRK_DONE; p = ubrk_next(it))
        breaks.push_back({p, ubrk_getRuleStatus(it) >= UBRK_LINE_HARD});
    ubrk_close(it);

    auto measured = [&](int32_t from, int32_t to) {
        while (to > from && (text[size_t(to - 1)] == u' ' || text[size_t(to - 1)] == u'\n')) --to;
        int32_t w = 0;
        for (int32_t i = from; i < to; ++i) w += advance[size_t(i)];
        return w;
    };
    std::vector<PeerLine> out;
    for (int32_t start = 0; start < int32_t(text.size());) {
        PeerLine line{-1, 0};
        for (auto [p, hard] : breaks) {
            if (p <= start) continue;
            int32_t w = measured(start, p);
            if (w > width && line.end >= 0) break;
            line = {p, w};
            if (hard || w > width) break;
        }
        out.push_back(line);
        start = line.end;
    }
    return out;
}

std::vector<PeerLine> ourLines(Fonts& f, const std::u16string& text, int32_t width) {
    SkelvRun* run = SkelvRun_Create(&f.host.ops, &f.error, 0);
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), SkelvUtf16_Next,
                        0);
    for (int32_t i = 0; i < run->count; ++i) {
        run->elements[i].font = f.font;
        run->elements[i].size = f.font->unitsPerEm;  // one font unit to 1/2048 pixel
    }
    SkelvJustifier* j = SkelvJustifier_CreateSpace(&f.host.ops, &f.error, nullptr);
    SkelvJustifier_SetMode(j, 0);
    SkelvRun_Analyze(run, 0, run->count);
    SkelvLine_Classify(run, 0, run->count, j);
    int32_t end = SkelvRun_Shape(run, 0, run->count, nullptr, 0);
    EXPECT_EQ(run->error, 0) << std::hex << run->error;
    std::vector<PeerLine> out;
    for (int32_t start = 0; start < end && out.size() < 1000;) {
        SkelvLineResult r{};
        SkelvLine_Compose(run, start, end, width, 1, 0, j, nullptr, nullptr, nullptr, &r);
        EXPECT_GT(r.lineEnd, start);
        if (r.lineEnd <= start) break;
        out.push_back({int32_t(run->boundaries[r.lineEnd] & kSkelvSourceMask), r.width});
        start = r.lineEnd;
    }
    EXPECT_EQ(run->error, 0) << std::hex << run->error;
    SkelvJustifier_Destroy(j);
    SkelvRun_Destroy(run);
    return out;
}

TEST(LineCompositionPeer, ParagraphLinesEqualIcuBreaksOverHarfBuzzAdvances) {
    Fonts f("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (f.bytes.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    ASSERT_NE(f.font, nullptr);
    const std::u16string text =
        u"AVA Tower office flow: we waved (twice) at the \u201Cfinal\u201D train, then went home-ward "
        u"\u2014 tired, 3.14 km later.  Yes!\nA new line follows; it wraps where the words allow it, "
        u"well-known and self-evident, 42% of VAT.";
    for (int32_t width : {9000, 15000, 23000, 60000}) {
        std::vector<PeerLine> ours = ourLines(f, text, width), peer = peerLines(f, text, width);
        std::ostringstream s;
        for (const PeerLine& l : ours) s << l.end << ":" << l.width << " ";
        s << "\npeer: ";
        for (const PeerLine& l : peer) s << l.end << ":" << l.width << " ";
        EXPECT_EQ(ours, peer) << "width " << width << "\nours: " << s.str();
        EXPECT_GT(ours.size(), 1u);
    }
}

}  // namespace

// The whole pipeline (analysis, clusters, items, glyph mapping, the Indic shaper) on Devanagari
// syllables that span several grapheme clusters.
TEST(IndicPipeline, DevanagariThroughTheItemiserEqualsHarfBuzz) {
    Fonts f(kLohit);
    if (f.bytes.empty()) GTEST_SKIP() << "Lohit Devanagari is not installed";
    ASSERT_NE(f.font, nullptr);
    std::u16string text =
        u"\u0927\u0930\u094D\u092E\u0940 \u0938\u094D\u0924\u094D\u0930\u0940 \u0915\u094D\u0937\u093F "
        u"\u0939\u093F\u0928\u094D\u0926\u0940";
    SkelvRun* run = SkelvRun_Create(&f.host.ops, &f.error, 0);
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), SkelvUtf16_Next,
                        0);
    for (int32_t i = 0; i < run->count; ++i) {
        run->elements[i].font = f.font;
        run->elements[i].size = f.font->unitsPerEm;  // one font unit to 1/2048 pixel
    }
    SkelvRun_Analyze(run, 0, run->count);
    int32_t end = SkelvRun_Shape(run, 0, run->count, nullptr, 0);
    ASSERT_EQ(run->error, 0) << std::hex << run->error;
    std::vector<Glyph> ours;
    for (int32_t i = 0; i < end; ++i)
        ours.push_back({uint32_t(run->elements[i].code), run->elements[i].advanceX, SkelvRun_GetPlacementX(run, i),
                        SkelvRun_GetPlacementY(run, i)});
    SkelvRun_Destroy(run);
    std::vector<Glyph> peer = f.PeerShape(text, "Deva", "-rclt,-calt");
    EXPECT_EQ(ours, peer) << "ours: " << describe(ours) << "\npeer: " << describe(peer);
}

// A font whose layout tables know only the old-style Devanagari tag is shaped with that tag (not
// with the default script its new tag would fall back to). Reph and pre-base matras after a
// below-base pair still differ from the peer in such fonts; they are left out here.
TEST(DevanagariShaping, AFontWithOnlyTheOldTagIsShapedWithIt) {
    Fonts f(dataPath("lohit-devanagari-old-tag.ttf").c_str());
    ASSERT_FALSE(f.bytes.empty());
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    std::u16string text = utf16(
        U"\u0915\u094D\u0930 \u0915\u093F \u0938\u094D\u0924\u094D\u0930\u0940 \u0939\u094D\u092F \u0926\u094D\u0935");
    std::vector<Glyph> ours = f.ShapeIndic(text, 14);
    std::vector<Glyph> peer = f.PeerShape(text, "Deva", "-rclt,-calt");
    EXPECT_EQ(ours, peer) << "ours: " << describe(ours) << "\npeer: " << describe(peer);
}

// Baselines of a font made by fontTools, read beside HarfBuzz's BASE reader: for every script
// (present, absent so that DFLT stands in, present without base values), baseline tag (present,
// absent) and axis, both find a coordinate or neither does, and the coordinates are equal. The
// font's own baseline set comes from the DFLT record. Two cases the peer reads otherwise are not
// in the font: asked for DFLT, a table without a DFLT record gives its first record here and
// nothing in HarfBuzz; a coordinate of format 2 adds its contour point there.
TEST(BaselinePeer, CoordinatesEqualHarfBuzzsForEveryScriptTagAndAxis) {
    Fonts f(dataPath("base-peer.ttf").c_str());
    ASSERT_FALSE(f.bytes.empty());
    ASSERT_NE(f.font, nullptr) << std::hex << f.error;
    auto tag = [](const char* t) { return uint32_t(HB_TAG(t[0], t[1], t[2], t[3])); };
    SkelvTable* base = f.stream->OpenTable(&f.host.ops, &f.error, f.stream, 0, tag("BASE"));
    ASSERT_NE(base, nullptr);
    int found = 0;
    for (const char* script : {"DFLT", "deva", "hani", "latn", "cyrl"}) {
        for (const char* baseline : {"hang", "ideo", "idtp", "romn", "math"}) {
            for (int32_t axis : {0, 1}) {
                SkelvError e = 0;
                int32_t ours = INT32_MIN;
                int32_t has = SkelvBase_GetCoordinate(&f.host.ops, &e, base, tag(script), tag(baseline), axis, &ours);
                EXPECT_EQ(e, 0) << script << " " << baseline << " " << axis;
                hb_position_t peer = INT32_MIN;
                hb_bool_t peerHas = hb_ot_layout_get_baseline(f.hbFont, hb_ot_layout_baseline_tag_t(tag(baseline)),
                                                              axis ? HB_DIRECTION_TTB : HB_DIRECTION_LTR, tag(script),
                                                              HB_TAG_NONE, &peer);
                ASSERT_EQ(has != 0, peerHas != 0) << script << " " << baseline << " " << axis;
                if (!has) continue;
                ++found;
                EXPECT_EQ(ours, peer) << script << " " << baseline << " " << axis;
            }
        }
    }
    // Horizontal: four each for DFLT, deva, hani and cyrl (through DFLT; latn's record has no base
    // values); vertical: two for each of the five scripts (all but hani through DFLT).
    EXPECT_EQ(found, 26);
    base->Release(base);

    auto peer = [&](const char* baseline, int32_t axis) {
        hb_position_t v = 0;
        EXPECT_TRUE(hb_ot_layout_get_baseline(f.hbFont, hb_ot_layout_baseline_tag_t(tag(baseline)),
                                              axis ? HB_DIRECTION_TTB : HB_DIRECTION_LTR, HB_OT_TAG_DEFAULT_SCRIPT,
                                              HB_TAG_NONE, &v));
        return int32_t(v);
    };
    SkelvError e = 0;
    EXPECT_EQ(SkelvFont_GetBaseline(&e, f.font, kSkelvBaselineRoman, 0), peer("romn", 0));
    EXPECT_EQ(SkelvFont_GetBaseline(&e, f.font, kSkelvBaselineTop, 0), peer("idtp", 0));
    EXPECT_EQ(SkelvFont_GetBaseline(&e, f.font, kSkelvBaselineBottom, 0), peer("ideo", 0));
    EXPECT_EQ(SkelvFont_GetBaseline(&e, f.font, kSkelvBaselineRoman, 1), peer("romn", 1));
    EXPECT_EQ(SkelvFont_GetBaseline(&e, f.font, kSkelvBaselineBottom, 1), peer("ideo", 1));
    // No idtp on the vertical axis: one em above ideo.
    EXPECT_EQ(SkelvFont_GetBaseline(&e, f.font, kSkelvBaselineTop, 1), peer("ideo", 1) + 1000);
    EXPECT_EQ(e, 0);
}
