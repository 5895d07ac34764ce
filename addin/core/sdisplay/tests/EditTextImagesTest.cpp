// Inline images of legacy text fields: an image tag naming an exported sprite shows the sprite in
// the field, drawn by the render update beside cairo's drawing of the same boxes.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/URLRequest.h"
#include "core/edittext/RichEdit.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/testing/EditTextTesting.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sdisplay/testing/PrivateFontconfigEnvironment.h"
#include "core/sdisplay/testing/SceneCompare.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kQuality = 2;
constexpr int32_t kStageWidth = 240, kStageHeight = 160;
constexpr uint16_t kFontId = 1, kBoxId = 2, kSpriteId = 3, kFieldId = 4;
constexpr int32_t kFieldX = 20, kFieldY = 10;  // pixels
constexpr int32_t kBoxWidth = 40, kBoxHeight = 20;
constexpr uint32_t kBoxColour = 0xFFC02020;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateFontconfigEnvironment);

// A sprite of one solid box exported as "box", and an HTML field of 200 x 120 pixels whose text
// is html, placed at (kFieldX, kFieldY).
std::vector<uint8_t> ImageMovie(const std::string& html, bool removedInFrame2 = false,
                                uint16_t flags = RichEdit::kReadOnly | RichEdit::kHtml | RichEdit::kMultiline |
                                                 RichEdit::kWordWrap,
                                bool scriptMovie = false) {
    DwzWriter writer(10, SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, 12 << 8);
    if (scriptMovie) writer.FileAttributes(kDwzAttrScriptVM);
    writer.SetBackgroundColor(0xFFFFFF);
    std::string error;
    const std::vector<uint8_t> font = DwzFontBodyWithLayout(kFontId, kDejaVuSansPath, "DejaVu Sans", 0, u"ab", &error);
    EXPECT_FALSE(font.empty()) << error;
    writer.Tag(kTagDefineFont3, font);
    writer.DefineSolidBox(kBoxId, kBoxWidth * 20, kBoxHeight * 20, kBoxColour);
    DwzWriter sprite(10, SRECT{0, 0, 0, 0}, 12 << 8);
    sprite.PlaceObject2(1, kBoxId, nullptr, nullptr, nullptr);
    sprite.ShowFrame();
    writer.DefineSprite(kSpriteId, sprite);
    writer.ExportAssets({{kSpriteId, "box"}});
    DwzEditText field;
    field.flags = flags;
    field.fontId = kFontId;
    field.height = 12 * 20;
    field.rgba = 0x000000FFu;
    field.initialText = html;
    writer.DefineEditText(kFieldId, SRECT{0, 200 * 20, 0, 120 * 20}, field);
    GeomMatrix at;
    GeomMatrix::SetScaleFixed(0x10000, 0x10000, &at);
    at.tx = kFieldX * 20, at.ty = kFieldY * 20;
    writer.PlaceObject2(1, kFieldId, &at, nullptr, nullptr);
    writer.ShowFrame();
    if (removedInFrame2) {
        writer.RemoveObject2(1);
        writer.ShowFrame();
    }
    return writer.Finish(false);
}

struct Box {
    int32_t x, y, width, height;  // stage pixels
};

cairo_surface_t* CairoBoxes(const std::vector<Box>& boxes) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kStageWidth, kStageHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, ((kBoxColour >> 16) & 0xFF) / 255.0, ((kBoxColour >> 8) & 0xFF) / 255.0,
                         (kBoxColour & 0xFF) / 255.0);
    for (const Box& b : boxes) cairo_rectangle(cr, b.x, b.y, b.width, b.height);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

class EditTextImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_collector = std::make_unique<TestCollector>();
        player = std::make_unique<RenderingPlayer>(m_collector->gc());
        player->hitTest = &m_hits;
        EditTextObject::Install(&host);
    }
    void TearDown() override {
        EditTextObject::Uninstall();
        player.reset();
        m_collector.reset();
    }
    SObject* Load(const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(LoadMovieOnCanvas(player.get(), &player->canvas, bytes, kStageWidth, kStageHeight, kQuality));
        return player->GetDisplayList()->Root()->FindChild(1);
    }
    // The stage as drawn beside cairo's boxes: every pixel within 2 levels, but for text, which
    // only columns from textFrom on may hold (they must hold some).
    void ExpectDrawn(const std::vector<Box>& boxes, const std::string& name, int32_t textFrom = -1) {
        ASSERT_TRUE(player->renderer.UpdateScreen(&player->canvas, 0xFFFFFF));
        cairo_surface_t* expected = CairoBoxes(boxes);
        const std::string stem = std::string(SDISPLAY_TEST_OUTPUT) + "/edittext-image-" + name;
        WriteCanvasPng(player->canvas, stem + "-rendered.png");
        cairo_surface_write_to_png(expected, (stem + "-cairo.png").c_str());
        const uint8_t* ref = cairo_image_surface_get_data(expected);
        const int32_t stride = cairo_image_surface_get_stride(expected);
        int64_t before = 0, after = 0;
        for (int32_t y = 0; y < kStageHeight; ++y) {
            for (int32_t x = 0; x < kStageWidth; ++x) {
                const uint8_t* a =
                    player->canvas.Bits() + static_cast<ptrdiff_t>(y) * player->canvas.RowBytes() + x * 4;
                const uint8_t* b = ref + static_cast<ptrdiff_t>(y) * stride + x * 4;
                int32_t worst = 0;
                for (int32_t k = 0; k < 4; ++k) worst = std::max(worst, std::abs(a[k] - b[k]));
                if (worst > 2) ++(textFrom >= 0 && x >= textFrom ? after : before);
            }
        }
        cairo_surface_destroy(expected);
        EXPECT_EQ(before, 0) << name << ": pixels unlike cairo's";
        if (textFrom >= 0) EXPECT_GT(after, 0) << name << ": no text beside the image";
    }

    DeviceFieldHost host;
    std::unique_ptr<RenderingPlayer> player;

    // A press and a release at stage pixels, through the player's mouse routing.
    void Click(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        CorePlayer::UserEventScope user(player.get());
        DisplayList* display = player->GetDisplayList();
        player->RouteMouseEvent(display, CorePlayer::kMouseDown, x0 * 20, y0 * 20, 1, nullptr);
        player->RouteMouseEvent(display, CorePlayer::kMouseMove, x1 * 20, y1 * 20, 1, nullptr);
        player->RouteMouseEvent(display, CorePlayer::kMouseUp, x1 * 20, y1 * 20, 1, nullptr);
    }
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        for (const URLRequest* r = player->urlRequestHead; r != nullptr; r = r->next) out.push_back(r->url);
        return out;
    }

private:
    DisplayHitTest m_hits;
    std::unique_ptr<TestCollector> m_collector;
};

// The text area starts 2 pixels inside the field; from version 9 a left image stands 2 pixels
// further in, past its horizontal space, and its vertical space below the area's top.
TEST_F(EditTextImagesTest, AnExportedSpriteShowsWhereTheImageTagPutsIt) {
    struct Case {
        const char* name;
        const char* html;
        Box box;
        int width, height;  // the record's size afterwards, pixels
    } cases[] = {
        {"natural", "<img src=\"box\">", {kFieldX + 12, kFieldY + 10, kBoxWidth, kBoxHeight}, kBoxWidth, kBoxHeight},
        {"sized",
         "<img src=\"box\" width=\"80\" height=\"30\" hspace=\"4\" vspace=\"6\">",
         {kFieldX + 8, kFieldY + 8, 80, 30},
         80,
         30},
        {"right",
         "<img src=\"box\" align=\"right\" hspace=\"0\">",
         {kFieldX + 2 + 196 - kBoxWidth, kFieldY + 10, kBoxWidth, kBoxHeight},
         kBoxWidth,
         kBoxHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SObject* field = Load(ImageMovie(c.html));
        ASSERT_NE(field, nullptr);
        RichEdit* edit = EditTextObject::Get(field);
        ASSERT_NE(edit, nullptr);
        ASSERT_EQ(edit->GetImageList().size(), 1u);
        const InlineImage& image = edit->GetImageList()[0];
        EXPECT_EQ(image.contentDepth, 0);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        ASSERT_NE(field->FindChild(0), nullptr) << "the sprite is the field's child";
        ExpectDrawn({c.box}, c.name);
    }
}

// Text after the image flows beside it; replacing the text takes the sprite away; an image whose
// source names neither a symbol the movie exports nor a file shows nothing: its place holds an
// empty clip, as a file's does until the file arrives.
TEST_F(EditTextImagesTest, TextFlowsBesideTheSpriteWhichGoesWithItsTag) {
    SObject* field = Load(ImageMovie("<img src=\"box\">ab"));
    ASSERT_NE(field, nullptr);
    RichEdit* edit = EditTextObject::Get(field);
    ASSERT_NE(edit, nullptr);
    // (40 + 2 x 8) pixels of the image's indent, from the text area's left edge.
    EXPECT_EQ(edit->GetCharX(0, 0, nullptr, true), edit->bounds().xmin + 56 * 20);
    ExpectDrawn({{kFieldX + 12, kFieldY + 10, kBoxWidth, kBoxHeight}}, "beside-text", kFieldX + 2 + 56);
    // A text area moved to the right takes the image along.
    RichEdit::Rect moved = edit->bounds();
    moved.xmin += 200, moved.xmax += 200;
    edit->SetEditRect(moved);
    EXPECT_EQ(field->FindChild(0)->m_matrix.tx, (12 + 10) * 20);
    const SCharacter* boxSymbol = field->FindChild(0)->m_character;
    edit->SetText("<img src=\"nothing\">", true);
    ASSERT_EQ(edit->GetImageList().size(), 1u);
    const SObject* empty = field->FindChild(edit->GetImageList()[0].contentDepth);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty->m_character, boxSymbol);
    EXPECT_EQ(empty->m_bottomChild, nullptr);
    field->Modify(SObject::kChangedDrawing);
    ExpectDrawn({}, "unknown-source");
}

// A script movie's fields leave their images to the script side: no legacy sprite is placed.
TEST_F(EditTextImagesTest, AScriptMoviesFieldPlacesNoLegacySprite) {
    SObject* field = Load(
        ImageMovie("<img src=\"box\">ab", false, RichEdit::kReadOnly | RichEdit::kHtml | RichEdit::kMultiline, true));
    ASSERT_NE(field, nullptr);
    RichEdit* edit = EditTextObject::Get(field);
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->GetImageList().size(), 1u);
    EXPECT_EQ(field->FindChild(0), nullptr);
    EXPECT_TRUE(edit->GetImageList()[0].loadFailed);
}

// Scrolling the field moves the image with its lines.
TEST_F(EditTextImagesTest, TheImageMovesWithTheScroll) {
    std::string html = "<img src=\"box\">";
    for (int i = 0; i < 30; ++i) html += "a<br>";
    SObject* field = Load(ImageMovie(html));
    ASSERT_NE(field, nullptr);
    RichEdit* edit = EditTextObject::Get(field);
    ASSERT_NE(edit, nullptr);
    SObject* content = field->FindChild(0);
    ASSERT_NE(content, nullptr);
    const int32_t top = content->m_matrix.ty;
    EXPECT_EQ(top, 10 * 20);
    ASSERT_GT(edit->GetMaxScroll(), 3);
    edit->SetScroll(3);
    int32_t scrolled = 0;
    for (int l = 0; l < 3; ++l) scrolled += edit->GetLineMetrics(l).height;
    EXPECT_EQ(content->m_matrix.ty, top - scrolled);
    EXPECT_EQ(content->m_matrix.tx, 12 * 20) << "only the height changes";
    edit->SetScroll(0);
    EXPECT_EQ(content->m_matrix.ty, top);
    // One line up, the image's top is above the field: it shows only inside the text area.
    edit->SetScroll(1);
    const int32_t first = edit->GetLineMetrics(0).height;
    ASSERT_LT(top - first, 2 * 20) << "the image reaches above the text area";
    field->Modify(SObject::kChangedDrawing);
    ASSERT_TRUE(player->renderer.UpdateScreen(&player->canvas, 0xFFFFFF));
    WriteCanvasPng(player->canvas, std::string(SDISPLAY_TEST_OUTPUT) + "/edittext-image-scrolled-rendered.png");
    const auto red = [this](int32_t x, int32_t y) {
        const uint8_t* p = player->canvas.Bits() + static_cast<ptrdiff_t>(y) * player->canvas.RowBytes() + x * 4;
        return p[2] > 0x80 && p[1] < 0x80;  // cairo's byte order: blue, green, red, alpha
    };
    const int32_t areaTop = kFieldY + 2, middle = kFieldX + 12 + kBoxWidth / 2;
    for (int32_t y = 0; y < areaTop; ++y) EXPECT_FALSE(red(middle, y)) << "row " << y << " is outside the text area";
    EXPECT_TRUE(red(middle, areaTop));
    const int32_t bottom = kFieldY + 10 + (kBoxHeight * 20 - first) / 20;
    EXPECT_TRUE(red(middle, bottom - 1));
    EXPECT_FALSE(red(middle, bottom + 1));
}

// An image inside a link is followed on the release over it, however far the pointer moved
// within it, in selectable fields and in fields that cannot be selected; text links still ask
// the pointer to stay put. The image's box is the sprite with its space around it: 12 to 68
// pixels of the field across, 2 to 38 down.
TEST_F(EditTextImagesTest, AnImageLinkIsFollowedOnTheReleaseOverIt) {
    const char* html =
        "<a href=\"http://example.com/pic\"><img src=\"box\"></a><a href=\"http://example.com/t\">ab</a>";
    for (const uint16_t flags : {uint16_t{RichEdit::kReadOnly | RichEdit::kHtml},
                                 uint16_t{RichEdit::kReadOnly | RichEdit::kHtml | RichEdit::kNoSelect}}) {
        SCOPED_TRACE(flags);
        TearDown();
        SetUp();
        SObject* field = Load(ImageMovie(html, false, flags));
        ASSERT_NE(field, nullptr);
        RichEdit* edit = EditTextObject::Get(field);
        ASSERT_NE(edit, nullptr);
        const int32_t textX =
            kFieldX + (edit->GetCharX(0, 1, nullptr, false) + edit->GetCharX(0, 2, nullptr, false)) / 40;
        Click(kFieldX + 20, kFieldY + 10, kFieldX + 50, kFieldY + 30);
        EXPECT_EQ(Requests(), std::vector<std::string>{"http://example.com/pic"});
        Click(kFieldX + 20, kFieldY + 10, kFieldX + 80, kFieldY + 30);
        EXPECT_EQ(Requests().size(), 1u) << "released beside the image";
        Click(textX, kFieldY + 10, textX + 8, kFieldY + 10);
        EXPECT_EQ(Requests().size(), 1u) << "a text link after a move";
        Click(textX, kFieldY + 10, textX, kFieldY + 10);
        EXPECT_EQ(Requests().size(), 2u);
    }
}

// The timeline taking the field away takes the sprite's timeline with it.
TEST_F(EditTextImagesTest, AFieldTheTimelineRemovesTakesItsImagesTimelinesAlong) {
    SObject* field = Load(ImageMovie("<img src=\"box\">", true));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->FindChild(0), nullptr);
    ASSERT_NE(field->FindChild(0)->m_thread, nullptr) << "the sprite plays";
    player->RootMovie()->DrawFrame(1, false);
    EXPECT_EQ(player->GetDisplayList()->Root()->FindChild(1), nullptr);
    ExpectDrawn({}, "removed");
    player->RootMovie()->DrawFrame(0, true);
    ExpectDrawn({{kFieldX + 12, kFieldY + 10, kBoxWidth, kBoxHeight}}, "placed-again");
}

}  // namespace
