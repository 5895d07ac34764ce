// A movie's text in device fonts drawn through the program's text host, as the program installs
// it: a static text whose font has codes but no outlines and a field without embedded fonts, both
// beside cairo's drawing of the same face (fontconfig's private set of the DejaVu fonts).
#include <gtest/gtest.h>

#include <cairo-ft.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/edittext/RichEdit.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/StaticTextNode.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdisplay/testing/PrivateFontconfigEnvironment.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzWriter.h"
#include "platform/osx/device/MacDevice.h"
#include "products/player/QuenthAddIn/DeviceTextHost.h"

namespace {

constexpr int32_t kQuality = 2;
constexpr int32_t kStageWidth = 240, kStageHeight = 80;
constexpr uint16_t kFontId = 1, kTextId = 2, kFieldId = 3;
constexpr int32_t kTextX = 20, kTextY = 10, kFieldX = 20, kFieldY = 36;  // pixels
constexpr int32_t kTextPixels = 18, kFieldPixels = 16;
constexpr uint32_t kInk = 0xFF202080u;
const std::u16string kCharacters = u"Hiu";

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfigEnvironment);

void Put16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(static_cast<uint8_t>(v & 0xFF));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

// A DefineFont2 of a device font: its name and a wide code for each glyph, every glyph shape empty.
std::vector<uint8_t> DeviceFontBody(const std::string& name, const std::u16string& codes) {
    std::vector<uint8_t> body;
    Put16(&body, kFontId);
    body.push_back(kFontWideCodes);
    body.push_back(0);
    body.push_back(static_cast<uint8_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    const auto count = static_cast<uint16_t>(codes.size());
    Put16(&body, count);
    const uint16_t table = static_cast<uint16_t>(2 * (count + 1));
    for (uint16_t i = 0; i < count; ++i) Put16(&body, static_cast<uint16_t>(table + 2 * i));
    Put16(&body, static_cast<uint16_t>(table + 2 * count));
    for (uint16_t i = 0; i < count; ++i) {
        body.push_back(0x10);  // one fill bit, no line bits, then the end record
        body.push_back(0x00);
    }
    for (char16_t c : codes) Put16(&body, static_cast<uint16_t>(c));
    return body;
}

std::vector<uint8_t> DeviceTextMovie(std::string* error) {
    DwzWriter writer(10, SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, 12 << 8);
    writer.SetBackgroundColor(0xFFFFFF);
    writer.Tag(kTagDefineFont2, DeviceFontBody("DejaVu Sans", kCharacters));
    std::vector<DwzTextRecord> records(1);
    records[0].fontId = kFontId;
    records[0].height = kTextPixels * 20;
    records[0].argb = kInk;
    records[0].x = 0;
    records[0].y = 14 * 20;
    records[0].glyphs = DwzTextGlyphs(kDejaVuSansPath, kCharacters, u"Hiu", kTextPixels * 20, error);
    GeomMatrix unit;
    GeomMatrix::SetScaleFixed(0x10000, 0x10000, &unit);
    writer.DefineText(kTextId, SRECT{0, 1200, 0, 400}, unit, records);
    DwzEditText field;
    field.flags = RichEdit::kReadOnly;
    field.fontId = kFontId;
    field.height = kFieldPixels * 20;
    field.rgba = 0x202080FFu;
    field.initialText = "Quenth";
    writer.DefineEditText(kFieldId, SRECT{0, 4000, 0, 800}, field);
    GeomMatrix at = unit;
    at.tx = kTextX * 20, at.ty = kTextY * 20;
    writer.PlaceObject2(1, kTextId, &at, nullptr, nullptr);
    at.tx = kFieldX * 20, at.ty = kFieldY * 20;
    writer.PlaceObject2(2, kFieldId, &at, nullptr, nullptr);
    writer.ShowFrame();
    return writer.Finish(false);
}

// The static text's glyphs as cairo shows them, each at its pen on a whole pixel, onto the scene.
void AddStaticGlyphs(cairo_surface_t* surface, SObject* text) {
    int index = 0;
    const std::string file = MacDevice::FindFontFile("DejaVu Sans", false, false, &index);
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, file.c_str(), index, &face), 0);
    std::vector<cairo_glyph_t> glyphs;
    StaticTextNode::VisitGlyphs(text, [&](const StaticTextNode::Glyph& g) {
        glyphs.push_back(
            {FT_Get_Char_Index(face, g.code), std::round(kTextX + g.x / 20.0), std::round(kTextY + g.y / 20.0)});
        return true;
    });
    cairo_t* cr = cairo_create(surface);
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    SetUnhintedFont(cr, font, kTextPixels);
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x20 / 255.0, 0x80 / 255.0);
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    cairo_surface_flush(surface);
    cairo_destroy(cr);
    cairo_font_face_destroy(font);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

}  // namespace

TEST(DeviceTextMovie, StaticTextAndAFieldInDeviceFontsDrawLikeCairo) {
    InstallDeviceTextHost();
    ASSERT_NE(EditTextObject::Host(), nullptr);
    TestCollector collector;
    {
        RenderingPlayer player(collector.gc());
        std::string error;
        const std::vector<uint8_t> movie = DeviceTextMovie(&error);
        ASSERT_EQ(error, "");
        ASSERT_TRUE(LoadMovieOnCanvas(&player, &player.canvas, movie, kStageWidth, kStageHeight, kQuality));
        SObject* text = player.GetDisplayList()->Root()->FindChild(1);
        SObject* field = player.GetDisplayList()->Root()->FindChild(2);
        ASSERT_NE(text, nullptr);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(StaticTextNode::IsStaticText(text));
        EXPECT_TRUE(StaticTextNode::IsDeviceFont(player.RootMovie()->FindCharacter(kFontId)));
        ASSERT_NE(EditTextObject::Get(field), nullptr) << "the program's host makes the field";
        ASSERT_TRUE(player.renderer.UpdateScreen(&player.canvas, 0xFFFFFF));
        EXPECT_EQ(player.renderer.ObjectsDrawn(), 2);

        CairoTextScene scene;
        scene.stageWidth = kStageWidth;
        scene.stageHeight = kStageHeight;
        scene.fieldX = kFieldX;
        scene.fieldY = kFieldY;
        scene.text = "Quenth";
        scene.fontPixels = kFieldPixels;
        scene.rgb = kInk & 0xFFFFFF;
        cairo_surface_t* expected = DrawCairoTextScene(scene);
        ASSERT_NE(expected, nullptr);
        AddStaticGlyphs(expected, text);
        const FrameComparison cmp = CompareWithCairo(player.canvas, expected);
        cairo_surface_destroy(expected);
        std::printf("device-font static text and field: PSNR %.1f dB, %.2f %% of pixels within 2 levels\n", cmp.psnr,
                    cmp.closeShare * 100);
        EXPECT_GE(cmp.psnr, 40);
        EXPECT_GE(cmp.closeShare, 0.99);
    }
    EditTextObject::Uninstall();
}
