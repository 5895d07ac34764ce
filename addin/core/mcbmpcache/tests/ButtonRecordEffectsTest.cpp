// Buttons whose state records carry filters and blend modes: a movie made by the movie writer
// places a button whose up state has a plain rectangle, one with a drop shadow, one multiplied
// onto what lies below and a plain one above them; the frame is compared with cairo's drawing of
// the same records in order.
#include "SurfaceTestSupport.h"

#include <cairo.h>
#include <memory>
#include <string>
#include <vector>

#include "core/mcbmpcache/CachedDisplaySurface.h"
#include "core/mcbmpcache/CachedSurfaceHooks.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

namespace {

constexpr int32_t kWidth = 100, kHeight = 80;  // pixels
constexpr uint32_t kStage = 0xFFFFFF;
constexpr int32_t kButtonX = 30, kButtonY = 20;
// Under the button, so that the multiplied record shows what it does.
constexpr int32_t kUnderX = 20, kUnderY = 34, kUnderW = 60, kUnderH = 20;
constexpr uint32_t kUnderColor = 0xFFE0C040u;

struct RecordRect {
    int32_t x, y, w, h;  // pixels, in the button's space
    uint32_t color;
};
constexpr RecordRect kRecords[4] = {
    {0, 0, 20, 14, 0xFF2040C0u},   // plain
    {14, 8, 12, 10, 0xFF20A040u},  // drop shadow
    {6, 18, 16, 8, 0xFF8080F0u},   // multiplied
    {24, 4, 6, 6, 0xFFF0F020u},    // plain, above the shadow
};
constexpr uint16_t kUnderShape = 1, kFirstShape = 2, kButton = 10;

std::vector<DwzFilter> Shadow() { return {DropShadow(0xC0000000u, 4)}; }

// extraFlags: record flag bits written without the fields they announce.
std::vector<uint8_t> ButtonMovie(bool effects, uint8_t version = 10, uint8_t extraFlags = 0) {
    DwzWriter movie(version, SRECT{0, kWidth * 20, 0, kHeight * 20}, 12 << 8);
    if (version >= 8) movie.FileAttributes(0);
    movie.SetBackgroundColor(kStage);
    DwzShapeWriter under = FilledRect(kUnderW * 20, kUnderH * 20, kUnderColor);
    movie.DefineShape(kTagDefineShape3, kUnderShape, SRECT{0, kUnderW * 20, 0, kUnderH * 20}, under);
    std::vector<DwzButtonRecord> records;
    for (int32_t i = 0; i < 4; ++i) {
        const RecordRect& r = kRecords[i];
        const auto id = static_cast<uint16_t>(kFirstShape + i);
        DwzShapeWriter rect = FilledRect(r.w * 20, r.h * 20, r.color);
        movie.DefineShape(kTagDefineShape3, id, SRECT{0, r.w * 20, 0, r.h * 20}, rect);
        DwzButtonRecord record;
        record.states = kButtonStateUp | kButtonStateOver | kButtonStateDown | kButtonStateHitTest | extraFlags;
        record.id = id;
        record.depth = static_cast<uint16_t>(1 + i);
        record.matrix = Translate(r.x * 20, r.y * 20);
        if (effects && i == 1) record.hasFilters = true, record.filters = Shadow();
        if (effects && i == 2) record.blendMode = 3;  // multiply
        records.push_back(record);
    }
    movie.DefineButton2(kButton, false, records, {});
    GeomMatrix underAt = Translate(kUnderX * 20, kUnderY * 20);
    movie.PlaceObject2(1, kUnderShape, &underAt, nullptr, nullptr);
    GeomMatrix buttonAt = Translate(kButtonX * 20, kButtonY * 20);
    movie.PlaceObject2(2, kButton, &buttonAt, nullptr, nullptr);
    movie.ShowFrame();
    return movie.Finish(false);
}

cairo_surface_t* ExpectedFrame() {
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(frame);
    CairoRect(cr, 0, 0, kWidth, kHeight, 0xFF000000u | kStage);
    CairoRect(cr, kUnderX, kUnderY, kUnderW, kUnderH, kUnderColor);
    CairoRect(cr, kButtonX + kRecords[0].x, kButtonY + kRecords[0].y, kRecords[0].w, kRecords[0].h, kRecords[0].color);
    // The shadowed record alone on a transparent layer, through the filter.
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* lr = cairo_create(layer);
    CairoRect(lr, kButtonX + kRecords[1].x, kButtonY + kRecords[1].y, kRecords[1].w, kRecords[1].h, kRecords[1].color);
    cairo_destroy(lr);
    FilterList filters;
    ReadFilters(Shadow(), &filters);
    SPOINT where;
    std::unique_ptr<PixelCanvas> keep;
    cairo_surface_t* filtered = FilterCairoImage(layer, filters, FilterScale{1, 1}, &where, &keep);
    cairo_set_source_surface(cr, filtered, where.x, where.y);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
    CairoRect(cr, kButtonX + kRecords[2].x, kButtonY + kRecords[2].y, kRecords[2].w, kRecords[2].h, kRecords[2].color);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    CairoRect(cr, kButtonX + kRecords[3].x, kButtonY + kRecords[3].y, kRecords[3].w, kRecords[3].h, kRecords[3].color);
    cairo_destroy(cr);
    cairo_surface_destroy(filtered);
    cairo_surface_destroy(layer);
    cairo_surface_flush(frame);
    return frame;
}

class ButtonRecordEffectsTest : public ::testing::Test {
protected:
    // What making an engine's player installs; these bare players ask for it themselves.
    void SetUp() override { InstallCachedSurfaceHooks(); }
};

TEST_F(ButtonRecordEffectsTest, RecordsDrawWithTheirFiltersAndBlendModesInDepthOrder) {
    PlayedMovie played;
    played.Play(ButtonMovie(true), kWidth, kHeight, kStage);
    ASSERT_NE(played.player, nullptr);
    SObject* button = played.player->GetDisplayList()->Root()->FindChild(2);
    ASSERT_NE(button, nullptr);
    // One object a record, the shadowed one drawn through its surface; the button has no children.
    int32_t records = 0;
    for (SObject* r = button->m_recordObjects; r != nullptr; r = r->m_above) ++records;
    ASSERT_EQ(records, 4);
    EXPECT_EQ(button->m_bottomChild, nullptr);
    ASSERT_NE(button->m_recordObjects->m_above->m_cachedSurface, nullptr);

    const MemoryCanvas& canvas = played.player->canvas;
    cairo_surface_t* expected = ExpectedFrame();
    const FrameComparison cmp = CompareWithCairo(canvas, expected);
    KeepImagesBelow(38, cmp, canvas, expected, "button-records");
    cairo_surface_destroy(expected);
    EXPECT_GE(cmp.psnr, 38.0);
    EXPECT_GE(cmp.closeShare, 0.97);
    // Where the multiplied record lies over the rectangle under the button, both colours mix.
    const uint32_t mixed = canvas.Pixel(kButtonX + kRecords[2].x + 2, kButtonY + kRecords[2].y + 6);
    EXPECT_NE(mixed & 0xFFFFFF, kRecords[2].color & 0xFFFFFF);
    EXPECT_NE(mixed & 0xFFFFFF, kUnderColor & 0xFFFFFF);

    // A frame that changes nothing draws nothing again.
    EXPECT_FALSE(played.player->renderer.UpdateScreen(&played.player->canvas, kStage));

    // The over state has the same records: they are made again for it, with their effects, and
    // the frame drawn again is the same.
    DisplayList::SetRecordButtonState(button, DisplayList::kButtonOver);
    EXPECT_TRUE(played.player->renderer.UpdateScreen(&played.player->canvas, kStage));
    records = 0;
    for (SObject* r = button->m_recordObjects; r != nullptr; r = r->m_above) ++records;
    EXPECT_EQ(records, 4);
    cairo_surface_t* again = ExpectedFrame();
    const FrameComparison overCmp = CompareWithCairo(canvas, again);
    KeepImagesBelow(38, overCmp, canvas, again, "button-records-over");
    cairo_surface_destroy(again);
    EXPECT_GE(overCmp.psnr, 38.0);
    EXPECT_GE(overCmp.closeShare, 0.97);
}

// Records without effects stay one shape of the button.
TEST_F(ButtonRecordEffectsTest, PlainRecordsDrawAsTheButtonsOwnShape) {
    PlayedMovie played;
    played.Play(ButtonMovie(false), kWidth, kHeight, kStage);
    ASSERT_NE(played.player, nullptr);
    SObject* button = played.player->GetDisplayList()->Root()->FindChild(2);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->m_recordObjects, nullptr);
    EXPECT_EQ(played.player->canvas.Pixel(kButtonX + kRecords[1].x + 2, kButtonY + kRecords[1].y + 2) & 0xFFFFFF,
              kRecords[1].color & 0xFFFFFF);
}

// Before version 8 button records have no filters or blend modes: the flag bits for them read
// nothing, and the records draw as the button's plain shape.
TEST_F(ButtonRecordEffectsTest, RecordsOfMoviesBeforeVersion8ReadNoEffects) {
    PlayedMovie played;
    played.Play(ButtonMovie(false, 7, kButtonHasFilterList | kButtonHasBlendMode), kWidth, kHeight, kStage);
    ASSERT_NE(played.player, nullptr);
    SObject* button = played.player->GetDisplayList()->Root()->FindChild(2);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->m_recordObjects, nullptr);
    for (const RecordRect& r : kRecords)
        EXPECT_EQ(played.player->canvas.Pixel(kButtonX + r.x + 1, kButtonY + r.y + 1) & 0xFFFFFF, r.color & 0xFFFFFF);
}

}  // namespace
