// Text fields of movies written by the movie writer, placed on the display list and drawn by the
// render update with the platform's device fonts (a private fontconfig configuration listing only
// the DejaVu fonts of fonts-dejavu-core), beside cairo's drawing of the same text with FreeType.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/edittext/EditTextRecord.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RFill.h"
#include "core/saffron/DfCache.h"
#include "core/saffron/DfRasterizer.h"
#include "core/sdisplay/CachedSurfaceRecord.h"
#include "core/sdisplay/DisplayBounds.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/EditTextAdvancedGlyphs.h"
#include "core/sdisplay/EditTextGlyphFit.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/EditTextPixelCache.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdisplay/TextGlyphSettings.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdisplay/testing/PrivateFontconfigEnvironment.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/PurgeableCache.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/FontAlignZones.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzWriter.h"
#include "platform/PlayerTrace.h"
#include "platform/testing/TempFolder.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kQuality = 2;  // antialias factor 4
constexpr int32_t kStageWidth = 300, kStageHeight = 100;
constexpr uint16_t kFontId = 1, kFieldId = 2;
constexpr int32_t kFieldX = 20, kFieldY = 10;  // pixels
constexpr int32_t kFontPixels = 16;
const char* const kText = "Hello world";

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfigEnvironment);

// A player whose view the test switches into full screen.
class FieldPlayer : public RenderingPlayer {
public:
    using RenderingPlayer::RenderingPlayer;
    bool IsViewFullScreen() override { return fullScreen; }
    int32_t GetTime() override { return now; }
    bool fullScreen = false;
    int32_t now = 1000;  // the player's clock, in milliseconds
};

// A movie with a font character naming the face and one text field placed on the stage.
// With zoned, the font's glyphs get alignment zones over their ink.
std::vector<uint8_t> FieldMovie(uint16_t flags, const GeomMatrix& matrix, const char* text = kText,
                                uint8_t version = 10, const std::vector<uint8_t>* textSettings = nullptr,
                                bool zoned = false) {
    DwzWriter writer(version, SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, 12 << 8);
    writer.SetBackgroundColor(0xFFFFFF);
    std::string error;
    // Device fields use only its name; fields with embedded fonts draw its glyphs.
    const std::u16string characters = u"Helo wrdjump";
    const std::vector<uint8_t> font =
        DwzFontBodyWithLayout(kFontId, kDejaVuSansPath, "DejaVu Sans", 0, characters, &error);
    EXPECT_FALSE(font.empty()) << error;
    writer.Tag(kTagDefineFont3, font);
    if (zoned) {
        const std::vector<uint8_t> zones = DwzFontAlignZonesBody(kFontId, kDejaVuSansPath, characters, &error);
        EXPECT_FALSE(zones.empty()) << error;
        writer.Tag(kTagDefineFontAlignZones, zones);
    }
    DwzEditText field;
    field.flags = flags;
    field.fontId = kFontId;
    field.height = kFontPixels * 20;
    field.rgba = 0x202080FFu;
    field.initialText = text;
    writer.DefineEditText(kFieldId, SRECT{0, 4000, 0, 800}, field);
    if (textSettings != nullptr) {
        // The field's anti-aliasing settings record: its id, then the body.
        std::vector<uint8_t> tag = {static_cast<uint8_t>(kFieldId & 0xFF), static_cast<uint8_t>(kFieldId >> 8)};
        tag.insert(tag.end(), textSettings->begin(), textSettings->end());
        writer.Tag(kTagCsmTextSettings, tag);
    }
    writer.PlaceObject2(1, kFieldId, &matrix, nullptr, nullptr);
    writer.ShowFrame();
    return writer.Finish(false);
}

GeomMatrix Translation(int32_t x, int32_t y) {
    GeomMatrix m;
    GeomMatrix::SetScaleFixed(0x10000, 0x10000, &m);
    m.tx = x * 20, m.ty = y * 20;
    return m;
}

// Cairo's drawing of the field: a white stage, the one-pixel black border of a 200 x 40 pixel
// field and the text's glyphs, hinting off, at the pens (device pens when none are given).
cairo_surface_t* CairoField(bool border, const TextPens* given = nullptr) {
    CairoTextScene scene;
    scene.stageWidth = kStageWidth;
    scene.stageHeight = kStageHeight;
    scene.fieldX = kFieldX;
    scene.fieldY = kFieldY;
    scene.boxWidth = 200;
    scene.boxHeight = 40;
    scene.border = border;
    scene.text = kText;
    scene.fontPixels = kFontPixels;
    scene.rgb = 0x202080;
    scene.pens = given;
    return DrawCairoTextScene(scene);
}

class EditTextRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_collector = std::make_unique<TestCollector>();
        player = std::make_unique<FieldPlayer>(m_collector->gc());
        host.draws = 0;
        EditTextObject::Install(&host);
    }
    void TearDown() override {
        EditTextObject::Uninstall();
        player.reset();
        m_collector.reset();
    }

    // A fresh player for another movie (a root movie takes its data once).
    void Restart() {
        player.reset();
        player = std::make_unique<FieldPlayer>(m_collector->gc());
    }
    // Loads the movie and runs its first frame: the field is placed.
    SObject* Load(const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(LoadMovieOnCanvas(player.get(), &player->canvas, bytes, kStageWidth, kStageHeight, kQuality));
        return player->GetDisplayList()->Root()->FindChild(1);
    }
    bool Draw() { return player->renderer.UpdateScreen(&player->canvas, 0xFFFFFF); }
    // The topmost object under a stage pixel.
    SObject* MouseTarget(int32_t x, int32_t y) {
        DisplayHitTest hits;
        return hits.HitTestPoint(player->GetDisplayList(), x * 20, y * 20);
    }

    DeviceFieldHost host;
    std::unique_ptr<FieldPlayer> player;

private:
    std::unique_ptr<TestCollector> m_collector;
};

std::string OutputPath(const std::string& name) { return std::string(SDISPLAY_TEST_OUTPUT) + "/" + name; }

// The placed field is laid out with the font the record names and drawn where the placement puts
// it, as cairo draws the same text: device fonts by the platform's device, embedded fonts as the
// movie's glyph outlines through the rasterizer beside cairo filling FreeType's outlines of the
// same glyphs where the field's layout puts them (the rasterizer's coverage is supersampled 4 x 4,
// so more of those glyphs' edge pixels differ by a few levels).
TEST_F(EditTextRenderTest, PlacedFieldDrawsLikeCairo) {
    struct Case {
        const char* what;
        uint16_t flags;
        bool border;
        double minPsnr;
        double minCloseShare;
    } cases[] = {
        {"device-font field with a border", RichEdit::kReadOnly | RichEdit::kBorder, true, 40, 0.99},
        {"selectable device-font field without a border", 0, false, 40, 0.99},
        {"embedded-font field with a border", RichEdit::kReadOnly | RichEdit::kBorder | RichEdit::kEmbeddedFonts, true,
         40, 0.98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        SObject* field = Load(FieldMovie(c.flags, Translation(kFieldX, kFieldY)));
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(field->m_type, SCharacter::kEditText);
        RichEdit* edit = EditTextObject::Get(field);
        ASSERT_NE(edit, nullptr) << "a placed edit text holds its field";
        EXPECT_EQ(edit->GetText(0, edit->textLength()), kText);
        EXPECT_EQ(std::string(edit->currentFormat().font->utf8Name().c_str()), "DejaVu Sans");
        ASSERT_TRUE(Draw());
        EXPECT_EQ(player->renderer.ObjectsDrawn(), 1);
        const bool embedded = (c.flags & RichEdit::kEmbeddedFonts) != 0;
        EXPECT_EQ(host.draws, embedded ? 0 : 1) << "only device text goes through the device";
        const TextPens pens = FieldTextPens(edit, kFieldX, kFieldY);
        cairo_surface_t* expected = CairoField(c.border, embedded ? &pens : nullptr);
        ASSERT_NE(expected, nullptr);
        const FrameComparison cmp = CompareWithCairo(player->canvas, expected);
        const std::string stem = OutputPath(std::string("edittext-") + (embedded   ? "embedded"
                                                                        : c.border ? "border"
                                                                                   : "plain"));
        WriteCanvasPng(player->canvas, stem + "-rendered.png");
        cairo_surface_write_to_png(expected, (stem + "-cairo.png").c_str());
        cairo_surface_destroy(expected);
        std::printf("%s: PSNR %.1f dB, %.2f %% of pixels within 2 levels\n", c.what, cmp.psnr, cmp.closeShare * 100);
        EXPECT_GE(cmp.psnr, c.minPsnr);
        EXPECT_GE(cmp.closeShare, c.minCloseShare);
    }
}

// Bounds are the field's; the mouse finds a selectable field over its bounds, and a field that
// cannot be selected only over its characters; text set by script redraws the field only.
TEST_F(EditTextRenderTest, BoundsHitTestsAndRedraw) {
    SObject* field = Load(FieldMovie(RichEdit::kReadOnly, Translation(kFieldX, kFieldY)));
    ASSERT_NE(field, nullptr);
    SRECT own;
    DisplayBounds::GetBounds(field, true, &own);
    EXPECT_EQ(own, (SRECT{0, 4000, 0, 800}));
    SRECT inParent;
    field->CalcBounds(&inParent, false);
    EXPECT_EQ(inParent, (SRECT{400, 4400, 200, 1000}));
    ASSERT_TRUE(Draw());

    struct Probe {
        int32_t x, y;
        bool selectable, noSelect;  // whether each kind of field is hit
    } probes[] = {
        {kFieldX + 10, kFieldY + 12, true, true},    // on the "H"
        {kFieldX + 180, kFieldY + 12, true, false},  // inside, right of the text
        {kFieldX + 10, kFieldY + 35, true, false},   // inside, below the line
        {kFieldX + 210, kFieldY + 12, false, false}, {kFieldX - 5, kFieldY + 12, false, false},
    };
    RichEdit* edit = EditTextObject::Get(field);
    ASSERT_NE(edit, nullptr);
    for (bool noSelect : {false, true}) {
        edit->SetFlags(noSelect ? edit->flags() | RichEdit::kNoSelect : edit->flags() & ~RichEdit::kNoSelect);
        for (const Probe& p : probes) {
            SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y) + (noSelect ? " no select" : ""));
            EXPECT_EQ(MouseTarget(p.x, p.y), (noSelect ? p.noSelect : p.selectable) ? field : nullptr);
        }
    }

    EXPECT_FALSE(Draw()) << "an unchanged field draws nothing";
    const int32_t before = host.draws;
    edit->SetText("Changed", false);
    field->Modify(SObject::kChangedDrawing);
    SRECT drawn;
    ASSERT_TRUE(player->renderer.UpdateScreen(&player->canvas, 0xFFFFFF, &drawn));
    EXPECT_EQ(host.draws, before + 1);
    EXPECT_GE(drawn.xmin, kFieldX - 2);
    EXPECT_LE(drawn.xmax, kFieldX + 203);
    EXPECT_GE(drawn.ymin, kFieldY - 2);
    EXPECT_LE(drawn.ymax, kFieldY + 43);
}

// The caret timer: the field that takes typing draws its caret while the display list's flag is
// set; each blink flips it and redraws the field, and in full screen a blink hides the caret
// without drawing.
TEST_F(EditTextRenderTest, CaretTimerBlinksTheFocusedFieldsCaret) {
    SObject* field = Load(FieldMovie(0, Translation(kFieldX, kFieldY)));
    ASSERT_NE(field, nullptr);
    DisplayList* list = player->GetDisplayList();
    ASSERT_TRUE(Draw());
    auto snapshot = [&] {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < kStageHeight; ++y)
            for (int32_t x = 0; x < kStageWidth; ++x) pixels.push_back(player->canvas.Pixel(x, y));
        return pixels;
    };
    const std::vector<uint32_t> plain = snapshot();

    EXPECT_EQ(CorePlayer::BlinkCaret(player.get()), 0) << "without a focus nothing blinks";
    EXPECT_FALSE(list->caretVisible);
    list->SetFocusObject(field, DisplayList::kFocusPointer, true, DisplayList::kFocusPointer);
    ASSERT_EQ(list->textFocusObject, field);
    ASSERT_EQ(list->focusObject, field);
    RichEdit* edit = EditTextObject::Get(field);
    ASSERT_NE(edit, nullptr);
    edit->SetSelection(0, 0);
    Draw();

    CorePlayer::ShowCaret(player.get());
    EXPECT_TRUE(list->caretVisible);
    ASSERT_TRUE(Draw()) << "showing the caret redraws the field";
    EXPECT_TRUE(edit->caretShown());
    const std::vector<uint32_t> shown = snapshot();
    // The caret is one upright line at the text's start: every changed pixel in one or two
    // columns inside the field.
    int32_t minX = kStageWidth, maxX = -1, changed = 0;
    for (int32_t y = 0; y < kStageHeight; ++y)
        for (int32_t x = 0; x < kStageWidth; ++x)
            if (shown[static_cast<size_t>(y * kStageWidth + x)] != plain[static_cast<size_t>(y * kStageWidth + x)]) {
                ++changed;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                EXPECT_GE(y, kFieldY);
                EXPECT_LT(y, kFieldY + 40);
            }
    EXPECT_GE(changed, kFontPixels / 2);
    EXPECT_LE(maxX - minX, 1);
    EXPECT_GE(minX, kFieldX);
    EXPECT_LT(minX, kFieldX + 5);

    CorePlayer::ShowCaret(player.get());
    EXPECT_FALSE(Draw()) << "a shown caret is not shown again";
    EXPECT_EQ(CorePlayer::BlinkCaret(player.get()), 0);
    EXPECT_FALSE(list->caretVisible);
    ASSERT_TRUE(Draw());
    EXPECT_EQ(snapshot(), plain) << "a blink hides the caret again";
    CorePlayer::BlinkCaret(player.get());
    ASSERT_TRUE(Draw());
    EXPECT_EQ(snapshot(), shown);

    player->fullScreen = true;
    CorePlayer::BlinkCaret(player.get());
    EXPECT_FALSE(list->caretVisible);
    EXPECT_FALSE(Draw()) << "in full screen the flag is cleared without a redraw";
    CorePlayer::BlinkCaret(player.get());
    EXPECT_FALSE(list->caretVisible) << "and stays clear";

    // A field that no longer takes typing draws no caret (the full-screen blink left it drawn).
    CorePlayer::ShowCaret(player.get());
    ASSERT_TRUE(Draw());
    player->fullScreen = false;
    list->SetFocusObject(nullptr, DisplayList::kFocusPointer, true, DisplayList::kFocusPointer);
    ASSERT_TRUE(Draw()) << "a field that loses the typing focus is drawn again";
    EXPECT_FALSE(edit->caretShown());
    EXPECT_EQ(snapshot(), plain);
}

// Glyphs stay inside the text area (the bounds less two pixels a side): the descenders of a second
// line that reaches below it are cut there, whether the movie's glyphs or the device draws them.
TEST_F(EditTextRenderTest, GlyphsAreClippedToTheTextArea) {
    for (const bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "embedded glyphs" : "device text");
        const uint16_t fonts = embedded ? uint16_t(RichEdit::kEmbeddedFonts) : uint16_t(0);
        Restart();
        SObject* field = Load(FieldMovie(fonts | RichEdit::kMultiline | RichEdit::kReadOnly,
                                         Translation(kFieldX, kFieldY), "Hello\rjump"));
        ASSERT_NE(field, nullptr);
        RichEdit* edit = EditTextObject::Get(field);
        ASSERT_NE(edit, nullptr);
        ASSERT_EQ(edit->lineCount(), 2);
        const int32_t draws = host.draws;
        ASSERT_TRUE(Draw());
        EXPECT_EQ(host.draws > draws, !embedded) << "only device text is drawn by the device";
        const RichEdit::Rect& area = edit->bounds();
        const int32_t areaBottom = kFieldY + area.ymax / 20;  // a whole pixel: 760 twips
        ASSERT_EQ(area.ymax % 20, 0);
        // Ink in the rows just above the text area's bottom edge, none below it.
        auto inkInRow = [&](int32_t y) {
            int32_t ink = 0;
            for (int32_t x = kFieldX; x < kFieldX + 200; ++x) {
                const uint8_t* p =
                    player->canvas.Bits() + static_cast<ptrdiff_t>(y) * player->canvas.RowBytes() + x * 4;
                ink += (p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF) ? 1 : 0;
            }
            return ink;
        };
        EXPECT_GT(inkInRow(areaBottom - 1), 0) << "the descenders reach the text area's last row";
        EXPECT_EQ(inkInRow(areaBottom), 0);
        EXPECT_EQ(inkInRow(areaBottom + 1), 0);
    }
}

// A field's anti-aliasing comes from its movie's settings record when no script set it: the type
// and grid fitting from the first byte, thickness and sharpness from the floats after it (a
// record cut short leaves them 0); no record means normal anti-aliasing.
TEST_F(EditTextRenderTest, FieldsTakeTheMoviesSettingsRecord) {
    // Advanced, subpixel grid fitting, thickness 50, sharpness -100.
    const std::vector<uint8_t> advanced = {0x40 | 0x10, 0, 0, 0x48, 0x42, 0, 0, 0xC8, 0xC2, 0};
    const std::vector<uint8_t> cutShort(advanced.begin(), advanced.begin() + 3);
    const std::vector<uint8_t> normal = {0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        const std::vector<uint8_t>* record;
        int32_t antiAlias, gridFit;
        float thickness, sharpness;
        bool distanceField;
    } cases[] = {
        {"no record", nullptr, TextLineGlyphRenderer::kNormal, TextLineGlyphRenderer::kPixel, 0, 0, false},
        {"advanced", &advanced, TextLineGlyphRenderer::kAdvanced, TextLineGlyphRenderer::kSubpixel, 50, -100, true},
        {"cut short", &cutShort, TextLineGlyphRenderer::kAdvanced, TextLineGlyphRenderer::kSubpixel, 0, 0, true},
        {"normal", &normal, TextLineGlyphRenderer::kNormal, TextLineGlyphRenderer::kPixel, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        SObject* field = Load(FieldMovie(RichEdit::kReadOnly | RichEdit::kEmbeddedFonts, Translation(kFieldX, kFieldY),
                                         kText, 10, c.record));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(Draw());
        const TextLineGlyphRenderer* settings = FindGlyphSettings(field);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->antiAliasType, c.antiAlias);
        EXPECT_EQ(settings->GetGridFitType(), c.gridFit);
        EXPECT_FLOAT_EQ(settings->thickness, c.thickness);
        EXPECT_FLOAT_EQ(settings->sharpness, c.sharpness);
        const ObjectEdges* data = ObjectEdges::Of(field);
        ASSERT_FALSE(data->glyphFills.empty());
        const int32_t type = data->glyphFills.front()->type;
        EXPECT_EQ(type == RFill::kGlyphGray || type == RFill::kGlyphLcd, c.distanceField) << type;
    }
}

// The font and a field of embedded fonts showing kText, with a settings record asking for
// advanced anti-aliasing when advanced is set.
void DefineEmbeddedField(DwzWriter* writer, uint16_t id, bool advanced) {
    DwzEditText text;
    text.flags = RichEdit::kReadOnly | RichEdit::kEmbeddedFonts;
    text.fontId = kFontId;
    text.height = kFontPixels * 20;
    text.rgba = 0x202080FFu;
    text.initialText = kText;
    writer->DefineEditText(id, SRECT{0, 4000, 0, 800}, text);
    if (advanced) writer->Tag(kTagCsmTextSettings, {static_cast<uint8_t>(id), 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

std::vector<uint8_t> FieldFont() {
    std::string error;
    std::vector<uint8_t> font = DwzFontBodyWithLayout(kFontId, kDejaVuSansPath, "DejaVu Sans", 0, u"Helo wrd", &error);
    EXPECT_TRUE(error.empty()) << error;
    return font;
}

// Whether the object's last draw recorded its glyphs for the distance-field renderer.
bool DrewDistanceFieldGlyphs(const SObject* field) {
    const ObjectEdges* data = ObjectEdges::Of(const_cast<SObject*>(field));
    return !data->glyphFills.empty() &&
           (data->glyphFills.front()->type == RFill::kGlyphGray || data->glyphFills.front()->type == RFill::kGlyphLcd);
}

// A placement that gives a field another character gives it that character's settings: an
// advanced field swapped for one without a settings record draws outlines, and back again.
TEST_F(EditTextRenderTest, AFieldGivenAnotherCharacterTakesItsSettings) {
    constexpr uint16_t kPlainFieldId = 3;
    DwzWriter writer(10, SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, 12 << 8);
    writer.Tag(kTagDefineFont3, FieldFont());
    DefineEmbeddedField(&writer, kFieldId, true);
    DefineEmbeddedField(&writer, kPlainFieldId, false);
    const GeomMatrix at = Translation(kFieldX, kFieldY);
    writer.PlaceObject2(1, kFieldId, &at, nullptr, nullptr);
    writer.ShowFrame();
    DwzPlacement swap;
    swap.depth = 1, swap.id = kPlainFieldId, swap.move = true;
    writer.PlaceObject2(swap);
    writer.ShowFrame();
    swap.id = kFieldId;
    writer.PlaceObject2(swap);
    writer.ShowFrame();
    SObject* field = Load(writer.Finish(false));
    ASSERT_NE(field, nullptr);
    ScriptPlayer* movie = player->RootMovie();
    const bool advancedInFrame[] = {true, false, true};
    for (int32_t frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        for (int32_t i = 0; i < 8 && movie->CurrentFrame() != frame; ++i) {
            player->now += static_cast<int32_t>(player->RootFrameInterval());
            player->DoPlay(true);
        }
        ASSERT_EQ(movie->CurrentFrame(), frame);
        ASSERT_EQ(player->GetDisplayList()->Root()->FindChild(1), field) << "the same object is moved";
        ASSERT_TRUE(Draw());
        const TextLineGlyphRenderer* settings = FindGlyphSettings(field);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->antiAliasType,
                  advancedInFrame[frame] ? TextLineGlyphRenderer::kAdvanced : TextLineGlyphRenderer::kNormal);
        EXPECT_EQ(DrewDistanceFieldGlyphs(field), advancedInFrame[frame]);
    }
}

// A surface record that draws its object the usual way and says whether its mask acts through
// the mask's pixels.
class MaskingSurface final : public CachedSurfaceRecord {
public:
    explicit MaskingSurface(bool byPixels) : m_byPixels(byPixels) {}
    void UpdateBounds(DisplayRenderer&, SObject*, const GeomMatrix&, bool, bool, bool) override {}
    bool Draw(DisplayRenderer&, SObject*, RRaster*, RenderState*, RFill*, int32_t) override { return false; }
    bool MaskedByPixels(const DisplayRenderer&, SObject*, SObject*, const RRaster&, const RFill*) const override {
        return m_byPixels;
    }

private:
    bool m_byPixels;
};

// An advanced field inside a clip whose mask acts through the mask's own pixels draws outlines;
// a mask that clips by its outlines leaves it distance-field glyphs.
TEST_F(EditTextRenderTest, AFieldInsideAClipMaskedByPixelsFillsOutlines) {
    constexpr uint16_t kSpriteId = 4, kMaskId = 5;
    struct Case {
        const char* what;
        bool surface, byPixels;
        bool distanceField;
    } cases[] = {
        {"mask by pixels", true, true, false},
        {"surface masked by outlines", true, false, true},
        {"mask without a surface", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        DwzWriter writer(10, SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, 12 << 8);
        writer.Tag(kTagDefineFont3, FieldFont());
        DefineEmbeddedField(&writer, kFieldId, true);
        DwzWriter sprite(10, SRECT{}, 0);
        const GeomMatrix at = Translation(kFieldX, kFieldY);
        sprite.PlaceObject2(1, kFieldId, &at, nullptr, nullptr);
        sprite.ShowFrame();
        writer.DefineSprite(kSpriteId, sprite);
        writer.DefineSolidBox(kMaskId, kStageWidth * 20, kStageHeight * 20, 0xFF000000u);
        const GeomMatrix origin = Translation(0, 0);
        writer.PlaceObject2(1, kSpriteId, &origin, nullptr, nullptr);
        writer.PlaceObject2(2, kMaskId, &origin, nullptr, nullptr);
        writer.ShowFrame();
        SObject* clip = Load(writer.Finish(false));
        ASSERT_NE(clip, nullptr);
        SObject* field = clip->FindChild(1);
        ASSERT_NE(field, nullptr);
        SObject* mask = player->GetDisplayList()->Root()->FindChild(2);
        ASSERT_NE(mask, nullptr);
        clip->m_maskPartner = mask;
        mask->m_maskPartner = clip;
        mask->m_flags |= SObject::kIsMask;
        if (c.surface) clip->m_cachedSurface = new MaskingSurface(c.byPixels);
        clip->Modify(SObject::kChangedDrawing);
        ASSERT_TRUE(Draw());
        EXPECT_EQ(DrewDistanceFieldGlyphs(field), c.distanceField);
        clip->m_maskPartner = mask->m_maskPartner = nullptr;
    }
}

// A field of embedded fonts that asks for advanced anti-aliasing draws its glyphs through the
// distance-field renderer, grey or LCD as the renderer's mode says, upright, beside cairo filling
// FreeType's outlines at the field's pens; normal anti-aliasing fills the glyphs' outlines.
TEST_F(EditTextRenderTest, AdvancedAntiAliasingDrawsDistanceFieldGlyphs) {
    struct Case {
        const char* what;
        uint8_t version;
        int32_t antiAlias;
        int lcd;
        int32_t fillType;
        double minPsnr;
    } cases[] = {
        {"version 10, grey", 10, TextLineGlyphRenderer::kAdvanced, 0, RFill::kGlyphGray, 28},
        // Subpixel coverage beside cairo's grey: the colour fringes cost some decibels.
        {"version 8, LCD", 8, TextLineGlyphRenderer::kAdvanced, 1, RFill::kGlyphLcd, 22},
        {"normal anti-aliasing keeps outlines", 10, TextLineGlyphRenderer::kNormal, 0, RFill::kSolid, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        SObject* field = Load(FieldMovie(RichEdit::kReadOnly | RichEdit::kEmbeddedFonts, Translation(kFieldX, kFieldY),
                                         kText, c.version));
        ASSERT_NE(field, nullptr);
        RichEdit* edit = EditTextObject::Get(field);
        ASSERT_NE(edit, nullptr);
        GlyphSettingsOf(field)->antiAliasType = c.antiAlias;
        // The player's glyph caches come with the first advanced glyphs it draws.
        ASSERT_TRUE(Draw());
        AdvancedGlyphCaches* caches = FindPlayerGlyphCaches(player->GetDisplayList());
        ASSERT_EQ(caches != nullptr, c.fillType != RFill::kSolid);
        if (caches != nullptr) caches->context.SetLcdMode(c.lcd);
        // The frame step stamps the caches' clock before the frame is drawn.
        TrimPlayerGlyphCaches(player->GetDisplayList(), player->now);
        field->Modify(SObject::kChangedDrawing);
        player->GetDisplayList()->InvalidateStage();
        ASSERT_TRUE(Draw());
        const ObjectEdges* data = ObjectEdges::Of(field);
        ASSERT_FALSE(data->glyphFills.empty());
        EXPECT_EQ(data->glyphFills.front()->type, c.fillType);
        const TextPens pens = FieldTextPens(edit, kFieldX, kFieldY);
        cairo_surface_t* expected = CairoField(false, &pens);
        ASSERT_NE(expected, nullptr);
        const FrameComparison cmp = CompareWithCairo(player->canvas, expected);
        WriteCanvasPng(player->canvas, OutputPath(std::string("edittext-advanced-v") + std::to_string(c.version) +
                                                  (c.lcd != 0 ? "-lcd" : "-grey") + ".png"));
        cairo_surface_destroy(expected);
        std::printf("%s: PSNR %.1f dB, %.2f %% of pixels within 2 levels\n", c.what, cmp.psnr, cmp.closeShare * 100);
        EXPECT_GE(cmp.psnr, c.minPsnr);
        if (c.fillType == RFill::kSolid) continue;

        // Images stay cached while a fill shows them and until 30 seconds of the player's clock
        // have passed since they were last used; the frame step after that trims them.
        auto images = [&] { return DfCacheGetStats(caches->context.GlyphImageCache()).entries; };
        InstallFrameCacheAging();
        auto frame = [&] {
            DisplayList::s_hooks.frameCaches(player->GetDisplayList(), player->now);
            Draw();
        };
        GlyphSettingsOf(field)->antiAliasType = TextLineGlyphRenderer::kNormal;
        field->Modify(SObject::kChangedDrawing);
        DisplayList::s_hooks.frameCaches(player->GetDisplayList(), player->now);
        ASSERT_TRUE(Draw());
        EXPECT_GT(images(), 0u);
        player->now += SaffronContext::kTrimAgeMs - 1;
        frame();
        EXPECT_GT(images(), 0u) << "not yet 30 seconds old";
        player->now += 1;
        frame();
        EXPECT_EQ(images(), 0u);
    }
}

// Advanced glyphs give way to outlines under a scaling grid and for text whose tallest line renders
// taller than 5120 twips: the field placed at the largest whole scale below that and the next one,
// then given text that renders that tall.
TEST_F(EditTextRenderTest, ScalingGridsAndHugeTextFillOutlines) {
    SObject* field = Load(FieldMovie(RichEdit::kReadOnly | RichEdit::kEmbeddedFonts, Translation(0, 0)));
    ASSERT_NE(field, nullptr);
    RichEdit* edit = EditTextObject::Get(field);
    ASSERT_NE(edit, nullptr);
    const int32_t lineHeight = edit->GetLineMetrics(0).height;
    ASSERT_GT(lineHeight, 0);
    const int32_t largest = 5120 / lineHeight;
    struct Case {
        std::string what;
        int32_t scale;
        bool grid;
        bool advanced;
    } cases[] = {
        {"unscaled", 1, false, true},
        {"scaled " + std::to_string(largest) + " times", largest, false, true},
        {"scaled " + std::to_string(largest + 1) + " times", largest + 1, false, false},
        {"under a scaling grid", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlyphSettingsOf(field)->antiAliasType = TextLineGlyphRenderer::kAdvanced;
        GeomMatrix::SetScaleFixed(c.scale << 16, c.scale << 16, &field->m_matrix);
        field->m_matrix.tx = field->m_matrix.ty = 0;
        SObjectAuxiliaryData::SetScale9Grid(field, c.grid ? SRECT{200, 3800, 100, 700} : SRECT{});
        field->Modify(SObject::kChangedDrawing);
        player->GetDisplayList()->InvalidateStage();
        ASSERT_TRUE(Draw());
        const ObjectEdges* data = ObjectEdges::Of(field);
        ASSERT_FALSE(data->glyphFills.empty()) << "the glyphs are drawn either way";
        const int32_t type = data->glyphFills.front()->type;
        EXPECT_EQ(type == RFill::kGlyphGray || type == RFill::kGlyphLcd, c.advanced);
    }
    // Larger text (the largest size a font tag gives) in the field scaled twice: the tallest line
    // is measured again.
    auto drawnType = [&] {
        field->Modify(SObject::kChangedDrawing);
        EXPECT_TRUE(Draw());
        const ObjectEdges* data = ObjectEdges::Of(field);
        return data->glyphFills.empty() ? -1 : int32_t{data->glyphFills.front()->type};
    };
    GeomMatrix::SetScaleFixed(2 << 16, 2 << 16, &field->m_matrix);
    SObjectAuxiliaryData::SetScale9Grid(field, SRECT{});
    EXPECT_NE(drawnType(), RFill::kSolid);
    edit->SetFlags(edit->flags() | RichEdit::kHtml);
    ASSERT_TRUE(edit->SetText("<font size=\"127\">Hello</font>", true));
    ASSERT_GT(edit->GetLineMetrics(0).height * 2, 5120);
    EXPECT_EQ(drawnType(), RFill::kSolid);
}

// Pixel fitting of advanced glyphs holds for text laid from the left edge; a paragraph aligned
// otherwise and a field that auto-sizes about its centre or right edge fit to subpixels, and a
// field that fits to nothing keeps that.
TEST_F(EditTextRenderTest, AdvancedGlyphsFitToSubpixelsUnlessLaidFromTheLeft) {
    struct Case {
        const char* what;
        const char* html;
        int autoSize;
        int32_t gridFit;
        int expected;
    } cases[] = {
        {"left paragraph", "<p align=\"left\">Hello</p>", 0, TextLineGlyphRenderer::kPixel, 1},
        {"right paragraph", "<p align=\"right\">Hello</p>", 0, TextLineGlyphRenderer::kPixel, 2},
        {"centred paragraph", "<p align=\"center\">Hello</p>", 0, TextLineGlyphRenderer::kPixel, 2},
        {"left paragraph, centred auto-size", "<p align=\"left\">Hello</p>", 2, TextLineGlyphRenderer::kPixel, 2},
        {"right paragraph without fitting", "<p align=\"right\">Hello</p>", 0, TextLineGlyphRenderer::kNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        SObject* field = Load(FieldMovie(RichEdit::kReadOnly | RichEdit::kEmbeddedFonts | RichEdit::kHtml,
                                         Translation(kFieldX, kFieldY), c.html));
        ASSERT_NE(field, nullptr);
        RichEdit* edit = EditTextObject::Get(field);
        ASSERT_NE(edit, nullptr);
        if (c.autoSize != 0) edit->SetAutoSize(c.autoSize);
        TextLineGlyphRenderer* settings = GlyphSettingsOf(field);
        settings->antiAliasType = TextLineGlyphRenderer::kAdvanced;
        settings->gridFitType = c.gridFit;
        ASSERT_TRUE(Draw());
        const SaffronGlyphFill* renderer = ObjectEdges::Of(field)->advancedGlyphs.renderer.get();
        ASSERT_NE(renderer, nullptr);
        ASSERT_NE(renderer->Recorded(0), nullptr);
        EXPECT_EQ(renderer->Recorded(0)->gridFit, c.expected);
    }
}

// A field drawn with advanced anti-aliasing measures as the glyph renderer draws it: switched to it,
// its text is laid out again with unrounded advances, kept in the player's width cache by size (the
// same word twice as large stands twice as wide), and its glyphs are drawn at those pens; switched
// back, the rounded advances return.
TEST_F(EditTextRenderTest, AdvancedFieldsMeasureAsTheirGlyphsAreDrawn) {
    SObject* field = Load(FieldMovie(RichEdit::kReadOnly | RichEdit::kEmbeddedFonts | RichEdit::kHtml,
                                     Translation(kFieldX, kFieldY), "Hello<font size=\"32\">Hello</font>"));
    ASSERT_NE(field, nullptr);
    RichEdit* edit = EditTextObject::Get(field);
    ASSERT_NE(edit, nullptr);
    auto pens = [&] {
        std::vector<int> xs;
        for (int i = 0; i <= 10; ++i) xs.push_back(edit->GetCharX(0, i, nullptr, true));
        return xs;
    };
    ASSERT_TRUE(Draw());
    const std::vector<int> normal = pens();
    EXPECT_EQ(FindPlayerGlyphCaches(player->GetDisplayList()), nullptr);

    GlyphSettingsOf(field)->antiAliasType = TextLineGlyphRenderer::kAdvanced;
    field->Modify(SObject::kChangedDrawing);
    ASSERT_TRUE(Draw());
    AdvancedGlyphCaches* caches = FindPlayerGlyphCaches(player->GetDisplayList());
    ASSERT_NE(caches, nullptr);
    EXPECT_GT(caches->widths.count(), 0);
    const std::vector<int> advanced = pens();
    EXPECT_NE(advanced, normal);
    const int small = advanced[5] - advanced[0], large = advanced[10] - advanced[5];
    EXPECT_GT(small, normal[5] - normal[0]) << "each rounded advance lost its fraction";
    // Pens are whole twips: each of the ten may lose one.
    EXPECT_NEAR(large, 2 * small, 10);
    const SaffronGlyphFill* renderer = ObjectEdges::Of(field)->advancedGlyphs.renderer.get();
    ASSERT_NE(renderer, nullptr);
    for (uint32_t i = 0; i < 10; ++i) {
        ASSERT_NE(renderer->Recorded(i), nullptr);
        // Fitted to pixels, a movie font's glyph stands half a pixel on, to an eighth.
        EXPECT_NEAR(renderer->Recorded(i)->x, kFieldX + advanced[i] / 20.0 + 0.5, 1.0 / 16 + 1e-3) << i;
    }

    GlyphSettingsOf(field)->antiAliasType = TextLineGlyphRenderer::kNormal;
    field->Modify(SObject::kChangedDrawing);
    ASSERT_TRUE(Draw());
    EXPECT_EQ(pens(), normal);
}

// A movie that gives its font alignment zones (here over each glyph's ink) has its advanced field's
// glyphs fitted to the grid: each zone scaled to whole pixels (at most half a pixel of shift), so the
// field measures with those widths where the same font without zones keeps its unrounded ones, and
// draws its glyphs at those pens, beside cairo filling the unfitted outlines there.
TEST_F(EditTextRenderTest, AlignmentZonesFitAnAdvancedFieldsGlyphsToWholePixels) {
    auto advancedPens = [&](bool zoned, const FontAlignZones** zones) {
        Restart();
        SObject* field = Load(FieldMovie(RichEdit::kReadOnly | RichEdit::kEmbeddedFonts, Translation(kFieldX, kFieldY),
                                         kText, 10, nullptr, zoned));
        EXPECT_NE(field, nullptr);
        std::vector<int> xs;
        if (field == nullptr) return xs;
        RichEdit* edit = EditTextObject::Get(field);
        GlyphSettingsOf(field)->antiAliasType = TextLineGlyphRenderer::kAdvanced;
        field->Modify(SObject::kChangedDrawing);
        EXPECT_TRUE(Draw());
        const SCharacter* font = field->m_character->player->FindCharacter(kFontId);
        *zones = font != nullptr ? font->alignZones.get() : nullptr;
        for (int i = 0; i <= static_cast<int>(std::strlen(kText)); ++i)
            xs.push_back(edit->GetCharX(0, i, nullptr, true));
        return xs;
    };
    const FontAlignZones* zones = nullptr;
    const std::vector<int> unzoned = advancedPens(false, &zones);
    EXPECT_EQ(zones, nullptr);
    const std::vector<int> zoned = advancedPens(true, &zones);
    ASSERT_NE(zones, nullptr) << "the font keeps its movie's zones";
    EXPECT_EQ(zones->size(), 12u) << "one a glyph";
    ASSERT_EQ(zoned.size(), unzoned.size());
    EXPECT_NE(zoned, unzoned);

    constexpr double kTwips = 20, kShiftTwips = 10, kPenRounding = 2;
    for (size_t i = 0; i + 1 < zoned.size(); ++i) {
        const char c = kText[i];
        SCOPED_TRACE(testing::Message() << "'" << c << "'");
        const int plain = unzoned[i + 1] - unzoned[i], fitted = zoned[i + 1] - zoned[i];
        const FontZoneWords* words = zones->Find(static_cast<uint8_t>(c));
        ASSERT_NE(words, nullptr);
        if (words->flags == 0) {
            EXPECT_NEAR(fitted, plain, kPenRounding) << "a blank is not fitted";
            continue;
        }
        // The zone in the field's pixels, scaled to the nearest whole count of them.
        const double t = DfDecodeZoneFloat(static_cast<uint16_t>(words->extents & 0xFFFF)) * kFontPixels;
        const double n = std::floor(0.5 + t);
        ASSERT_GT(n, 0);
        EXPECT_NEAR(fitted, plain * n / t, kShiftTwips + kPenRounding) << t << " px to " << n;
    }
    // 'l' is its stem: under one and a half pixels of ink at this size, fitted to one.
    const int l = zoned[3] - zoned[2], lPlain = unzoned[3] - unzoned[2];
    EXPECT_LT(l, lPlain - kTwips / 2) << "the old code measured the unfitted width";

    SObject* field = player->GetDisplayList()->Root()->FindChild(1);
    RichEdit* edit = EditTextObject::Get(field);
    const SaffronGlyphFill* renderer = ObjectEdges::Of(field)->advancedGlyphs.renderer.get();
    ASSERT_NE(renderer, nullptr);
    for (uint32_t i = 0; i < std::strlen(kText); ++i) {
        if (kText[i] == ' ') continue;
        const uint32_t at = i < 5 ? i : i - 1;  // the blank draws nothing
        ASSERT_NE(renderer->Recorded(at), nullptr) << i;
        EXPECT_NEAR(renderer->Recorded(at)->x, kFieldX + zoned[i] / kTwips + 0.5, 1.0 / 16 + 1e-3) << i;
    }
    const TextPens pens = FieldTextPens(edit, kFieldX, kFieldY);
    cairo_surface_t* expected = CairoField(false, &pens);
    ASSERT_NE(expected, nullptr);
    const FrameComparison cmp = CompareWithCairo(player->canvas, expected);
    WriteCanvasPng(player->canvas, OutputPath("edittext-advanced-zoned.png"));
    cairo_surface_destroy(expected);
    std::printf("zoned glyphs: PSNR %.1f dB, %.2f %% of pixels within 2 levels\n", cmp.psnr, cmp.closeShare * 100);
    EXPECT_GE(cmp.psnr, 28);
}

// A pixel-fitted field draws the glyphs of its centred and right-aligned paragraphs fitted to
// subpixels, and measures them so: before alignment their pens are those of the same text fitted to
// subpixels, not those of a paragraph laid from the left (which keeps whole pixels), and their
// glyphs stand at those pens.
TEST_F(EditTextRenderTest, ParagraphsNotAlignedLeftMeasureWithTheFitTheyAreDrawnWith) {
    constexpr uint16_t kFlags = RichEdit::kReadOnly | RichEdit::kEmbeddedFonts | RichEdit::kHtml | RichEdit::kMultiline;
    const int length = static_cast<int>(std::strlen(kText));
    // The pens of each line before alignment once the field is drawn advanced with this fitting.
    auto advancedField = [&](const char* html, int32_t gridFit) {
        Restart();
        SObject* field = Load(FieldMovie(kFlags, Translation(kFieldX, kFieldY), html, 10, nullptr, true));
        EXPECT_NE(field, nullptr);
        if (field == nullptr) return field;
        GlyphSettingsOf(field)->antiAliasType = TextLineGlyphRenderer::kAdvanced;
        GlyphSettingsOf(field)->gridFitType = gridFit;
        field->Modify(SObject::kChangedDrawing);
        EXPECT_TRUE(Draw());
        return field;
    };
    auto pens = [&](SObject* field, int line, bool aligned) {
        std::vector<int> xs;
        for (int i = 0; field != nullptr && i <= length; ++i)
            xs.push_back(EditTextObject::Get(field)->GetCharX(line, i, nullptr, !aligned));
        return xs;
    };
    const std::vector<int> pixel = pens(advancedField("<p>Hello world</p>", TextLineGlyphRenderer::kPixel), 0, false);
    const std::vector<int> subpixel =
        pens(advancedField("<p>Hello world</p>", TextLineGlyphRenderer::kSubpixel), 0, false);
    ASSERT_NE(pixel, subpixel) << "the zones fit to whole pixels and to thirds apart";

    // The left paragraph comes last: the same codes measured before must not lend it their widths.
    SObject* field = advancedField(
        "<p align=\"center\">Hello world</p><p align=\"right\">Hello world</p><p align=\"left\">Hello world</p>",
        TextLineGlyphRenderer::kPixel);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(pens(field, 0, false), subpixel) << "centred";
    EXPECT_EQ(pens(field, 1, false), subpixel) << "right";
    EXPECT_EQ(pens(field, 2, false), pixel) << "left";
    const SaffronGlyphFill* renderer = ObjectEdges::Of(field)->advancedGlyphs.renderer.get();
    ASSERT_NE(renderer, nullptr);
    uint32_t drawn = 0;
    for (int line = 0; line < 2; ++line) {
        const std::vector<int> xs = pens(field, line, true);
        EXPECT_GT(xs[0], subpixel[0]) << "the line is moved by its alignment";
        for (int i = 0; i < length; ++i) {
            if (kText[i] == ' ') continue;  // draws nothing
            const SaffronGlyphPlacement* glyph = renderer->Recorded(drawn++);
            ASSERT_NE(glyph, nullptr) << line << ", " << i;
            EXPECT_EQ(glyph->gridFit, TextLineGlyphRenderer::kSubpixel);
            // Fitted to subpixels, a movie font's glyph stands half a pixel on, to a quarter.
            EXPECT_NEAR(glyph->x, kFieldX + xs[i] / 20.0 + 0.5, 1.0 / 8 + 1e-3) << line << ", " << i;
        }
    }
}

// A word-wrapped field whose text area is exactly as wide as "Hello world" measures with rounded
// advances: drawn with advanced anti-aliasing, the unrounded advances no longer fit it there, and
// the line breaks after "Hello" instead; back to normal it breaks after "world" again.
TEST_F(EditTextRenderTest, AnAdvancedFieldBreaksWhereItsUnroundedWidthsNoLongerFit) {
    SObject* field =
        Load(FieldMovie(RichEdit::kReadOnly | RichEdit::kEmbeddedFonts | RichEdit::kWordWrap | RichEdit::kMultiline,
                        Translation(kFieldX, kFieldY), "Hello world jump"));
    ASSERT_NE(field, nullptr);
    RichEdit* edit = EditTextObject::Get(field);
    ASSERT_NE(edit, nullptr);
    TextLineGlyphRenderer* settings = GlyphSettingsOf(field);
    auto drawn = [&](int32_t antiAlias) {
        settings->antiAliasType = antiAlias;
        field->Modify(SObject::kChangedDrawing);
        EXPECT_TRUE(Draw());
    };
    auto firstLine = [&] {
        const std::u16string line = edit->GetLineText(0);
        return std::string(line.begin(), line.end());
    };
    ASSERT_EQ(firstLine(), "Hello world jump");
    const auto width = [&] { return edit->GetCharX(0, 11, nullptr, true) - edit->GetCharX(0, 0, nullptr, true); };
    const int rounded = width();
    drawn(TextLineGlyphRenderer::kAdvanced);
    ASSERT_GT(width(), rounded) << "the advances of this font and size have fractions";
    // The text area is the bounds less 40 twips a side.
    RichEdit::Rect bounds = edit->fieldBounds();
    bounds.xmax = bounds.xmin + rounded + 80;
    edit->Resize(bounds);
    drawn(TextLineGlyphRenderer::kAdvanced);
    EXPECT_EQ(firstLine(), "Hello ");
    drawn(TextLineGlyphRenderer::kNormal);
    EXPECT_EQ(firstLine(), "Hello world ");
}

// A field measures again whenever how its glyphs are fitted changes, and only then: the renderer
// taking it or letting it go (also for a line too tall on the stage), another grid fit (pixel fitting
// about a centre is drawn to subpixels), another LCD mode. Step by step on one field.
TEST_F(EditTextRenderTest, AFieldMeasuresAgainWhenItsGlyphFittingChanges) {
    SObject* field = Load(FieldMovie(RichEdit::kReadOnly | RichEdit::kEmbeddedFonts, Translation(kFieldX, kFieldY)));
    ASSERT_NE(field, nullptr);
    RichEdit* edit = EditTextObject::Get(field);
    ASSERT_NE(edit, nullptr);
    TextLineGlyphRenderer* settings = GlyphSettingsOf(field);
    auto context = [&] { return &PlayerGlyphCaches(player->GetDisplayList())->context; };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool measuresAgain;
        bool fitted;
    } steps[] = {
        {"advanced", [&] { settings->antiAliasType = TextLineGlyphRenderer::kAdvanced; }, true, true},
        {"unchanged", [] {}, false, true},
        {"no grid fit", [&] { settings->gridFitType = TextLineGlyphRenderer::kNone; }, true, true},
        {"grey output", [&] { context()->SetLcdMode(0); }, true, true},
        {"pixel fit about the centre",
         [&] {
             settings->gridFitType = TextLineGlyphRenderer::kPixel;
             edit->SetAutoSize(2);
         },
         true, true},
        {"the same fit from the left is pixels", [&] { edit->SetAutoSize(0); }, true, true},
        {"scaled so its line stands taller than 5120 twips",
         [&] {
             const int32_t scale = 5120 / edit->GetLineMetrics(0).height + 1;
             GeomMatrix::SetScaleFixed(scale << 16, scale << 16, &field->m_matrix);
         },
         true, false},
        {"unscaled", [&] { GeomMatrix::SetScaleFixed(1 << 16, 1 << 16, &field->m_matrix); }, true, true},
        {"normal", [&] { settings->antiAliasType = TextLineGlyphRenderer::kNormal; }, true, false},
        {"still normal", [] {}, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(edit->UpdateGlyphRenderer(), step.measuresAgain);
        EXPECT_EQ(edit->glyphFit() != nullptr, step.fitted);
    }
}

// The renderer fits a field's glyphs for the display list's supersampling: after a quality change
// that keeps it drawing the field, the same matrix still measures again, once, and says why; a field
// the renderer does not draw is not affected.
TEST_F(EditTextRenderTest, AnotherSupersamplingMeasuresAnAdvancedFieldAgain) {
    SObject* field = Load(FieldMovie(RichEdit::kReadOnly | RichEdit::kEmbeddedFonts, Translation(kFieldX, kFieldY)));
    ASSERT_NE(field, nullptr);
    RichEdit* edit = EditTextObject::Get(field);
    ASSERT_NE(edit, nullptr);
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    auto quality = [&](int32_t level) {
        player->GetDisplayList()->SetCamera(SRECT{0, kStageWidth * 20, 0, kStageHeight * 20},
                                            SRECT{0, kStageWidth, 0, kStageHeight}, level, DisplayList::kShowAll);
    };
    auto mismatches = [&] {
        return std::count(lines.begin(), lines.end(), std::string("Saffron antialiasN mismatch"));
    };
    const GeomMatrix matrix = edit->textMatrix();

    quality(kQuality - 1);  // factor 2: the renderer does not draw the field yet
    EXPECT_FALSE(edit->CheckTransform(matrix));
    GlyphSettingsOf(field)->antiAliasType = TextLineGlyphRenderer::kAdvanced;
    ASSERT_TRUE(edit->UpdateGlyphRenderer());
    ASSERT_NE(edit->glyphFit(), nullptr);
    EXPECT_FALSE(edit->CheckTransform(matrix));

    quality(kQuality);  // factor 4, still drawn by the renderer
    EXPECT_TRUE(edit->CheckTransform(matrix));
    EXPECT_EQ(mismatches(), 1);
    EXPECT_NE(edit->glyphFit(), nullptr);
    EXPECT_FALSE(edit->CheckTransform(matrix)) << "the fit was prepared again for the new factor";

    GlyphSettingsOf(field)->antiAliasType = TextLineGlyphRenderer::kNormal;
    edit->UpdateGlyphRenderer();
    quality(kQuality - 1);
    EXPECT_FALSE(edit->CheckTransform(matrix));
    EXPECT_EQ(mismatches(), 1);
    SetPlayerTraceObserver(nullptr);
}

// The player's width cache through a field's fit: a width kept for one font is found for that font,
// spacing, height and codes only, not for another font of the same codes (two fonts of a space and
// an 'a' that differ only in the 'a's advance), and no longer once the field's fitting changed.
TEST_F(EditTextRenderTest, KeptWidthsAreFoundForTheirFontAndFittingOnly) {
    SObject* field = Load(FieldMovie(RichEdit::kReadOnly | RichEdit::kEmbeddedFonts, Translation(kFieldX, kFieldY)));
    ASSERT_NE(field, nullptr);
    RichEdit* edit = EditTextObject::Get(field);
    ASSERT_NE(edit, nullptr);
    TextLineGlyphRenderer* settings = GlyphSettingsOf(field);
    settings->antiAliasType = TextLineGlyphRenderer::kAdvanced;
    EditTextGlyphFit fit(field);
    DeviceGlyphFit* measuring = nullptr;
    ASSERT_TRUE(fit.UpdateGlyphRenderer(*edit, &measuring));
    ASSERT_EQ(measuring, &fit);
    uint8_t one[] = {6, 0, 7, 0, 8, 0, 0, 0, 0x20, 0, 0x61, 0, 0x20, 3, 200, 0, 0, 0, 0, 0, 0, 4};
    uint8_t other[sizeof one];
    std::copy(std::begin(one), std::end(one), other);
    other[sizeof other - 1] = 2;  // 'a' advances 512
    EmbeddedFont fonts[2];
    for (EmbeddedFont& font : fonts) {
        font.glyphCount = 2;
        font.wideCodes = true;
        font.hasLayout = true;
        font.length = sizeof one;
    }
    fonts[0].data = one;
    fonts[1].data = other;
    const CharFormat& format = edit->currentFormat();
    const uint16_t codes[] = {'a', ' ', 'a'};
    fit.KeepWidth(fonts[0], format, 0, 240, codes, 3, 480.5);
    struct Case {
        const char* what;
        int font;
        int32_t spacing, height;
        int count;
        bool found;
    } cases[] = {
        {"the same run", 0, 0, 240, 3, true},    {"another font", 1, 0, 240, 3, false},
        {"other spacing", 0, 20, 240, 3, false}, {"another height", 0, 0, 320, 3, false},
        {"a prefix", 0, 0, 240, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double width = 0;
        EXPECT_EQ(fit.FindWidth(fonts[c.font], format, c.spacing, c.height, codes, c.count, &width), c.found);
        if (c.found) EXPECT_EQ(width, 480.5);
    }
    settings->gridFitType = TextLineGlyphRenderer::kSubpixel;
    ASSERT_TRUE(fit.UpdateGlyphRenderer(*edit, &measuring));
    double width = 0;
    EXPECT_FALSE(fit.FindWidth(fonts[0], format, 0, 240, codes, 3, &width)) << "fitted otherwise";
}

// A device field's pixels are one entry of the player's purgeable memory: counted at their byte
// size, dropped by a purge between passes and drawn again the same by the next one, kept through a
// purge asked for while a pass draws (its rasterizer still reads them), uncounted when the field goes.
TEST_F(EditTextRenderTest, DeviceTextPixelsArePurgeableMemory) {
    static PurgeableCache* s_cache = nullptr;
    PurgeableCache cache;
    s_cache = &cache;
    DisplaySetters::s_hooks.playerCache = [](const CorePlayer*) { return s_cache; };
    struct Uninstall {
        ~Uninstall() { DisplaySetters::s_hooks.playerCache = nullptr; }
    } uninstall;
    // A host that asks the cache for all its room while it draws the field.
    struct PurgingHost : DeviceFieldHost {
        bool DrawField(RichEdit* field, uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                       int32_t originX, int32_t originY) override {
            s_cache->m_limit = 0;
            s_cache->MakeRoom(1, nullptr);
            s_cache->m_limit = INT64_MAX;
            return DeviceFieldHost::DrawField(field, pixels, width, height, stride, originX, originY);
        }
    } purging;
    auto snapshot = [&] {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < kStageHeight; ++y)
            for (int32_t x = 0; x < kStageWidth; ++x) pixels.push_back(player->canvas.Pixel(x, y));
        return pixels;
    };
    auto redrawAll = [&] {
        std::fill_n(player->canvas.Bits(), static_cast<size_t>(player->canvas.RowBytes()) * kStageHeight, 0);
        player->GetDisplayList()->InvalidateStage();
        return Draw();
    };

    SObject* field = Load(FieldMovie(RichEdit::kReadOnly | RichEdit::kBorder, Translation(kFieldX, kFieldY)));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(Draw());
    // The field's 200 x 40 pixels and the border's pixel on the right and below.
    const int64_t bytes = int64_t{201} * 41 * 4;
    EXPECT_EQ(cache.CategoryBytes(EditTextPixelCache::kCategory), bytes);
    EXPECT_EQ(cache.TotalBytes(), bytes);
    const std::vector<uint32_t> drawn = snapshot();

    cache.m_limit = 0;
    EXPECT_TRUE(cache.MakeRoom(0, nullptr));
    cache.m_limit = INT64_MAX;
    EXPECT_EQ(cache.TotalBytes(), 0);
    EXPECT_EQ(ObjectEdges::Of(field)->textPixels, nullptr) << "a purge frees the pixels";
    ASSERT_TRUE(redrawAll());
    EXPECT_EQ(cache.CategoryBytes(EditTextPixelCache::kCategory), bytes);
    EXPECT_EQ(snapshot(), drawn) << "the next pass draws them again";

    EditTextObject::Install(&purging);
    ASSERT_TRUE(redrawAll());
    EditTextObject::Install(&host);
    EXPECT_EQ(cache.CategoryBytes(EditTextPixelCache::kCategory), bytes) << "no purge inside a pass";
    EXPECT_EQ(snapshot(), drawn);

    Restart();
    EXPECT_EQ(cache.TotalBytes(), 0) << "a field that goes leaves the cache";
}

// A record cut short makes no field, and the object draws nothing.
TEST_F(EditTextRenderTest, MalformedRecordsMakeNoField) {
    DwzWriter writer(10, SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, 12 << 8);
    // The id and bounds, then a flag word that announces a font the record does not hold.
    std::vector<uint8_t> body = {static_cast<uint8_t>(kFieldId), 0};
    body.push_back(0x10);  // rectangle: 2-bit fields, all zero
    body.push_back(0x00);
    body.push_back(static_cast<uint8_t>(EditTextRecord::kHasFont));
    body.push_back(0x00);
    writer.Tag(kTagDefineEditText, body);
    const GeomMatrix at = Translation(0, 0);
    writer.PlaceObject2(1, kFieldId, &at, nullptr, nullptr);
    writer.ShowFrame();
    SObject* field = Load(writer.Finish(false));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(EditTextObject::Get(field), nullptr);
    SRECT untouched{1, 2, 3, 4};
    DisplayBounds::GetBounds(field, true, &untouched);
    EXPECT_EQ(untouched, (SRECT{1, 2, 3, 4})) << "without a field the caller's rectangle stays";
    Draw();
    EXPECT_EQ(player->renderer.ObjectsDrawn(), 0);
    EXPECT_EQ(host.draws, 0);
}

}  // namespace
