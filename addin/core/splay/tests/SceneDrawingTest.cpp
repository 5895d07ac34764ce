// Each committed scene, loaded and played, draws through its display list what the scene's own
// cairo drawing shows, frame by frame: the writer, the loader, the timeline and the drawing the
// renderer is checked against agree. Both images of every frame go to the build tree.
#include <gtest/gtest.h>

#include <cairo.h>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"
#include "core/splay/SShapeParser.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzSceneDrawing.h"
#include "dwz/DwzScenes.h"

namespace {

constexpr double kTwips = 20.0;

GeomMatrix Then(const GeomMatrix& first, const GeomMatrix& second) {
    GeomMatrix a = first;
    GeomMatrix b = second;
    GeomMatrix out;
    GeomMatrix::Concat(&a, &b, &out);
    return out;
}

// A shape's solid fills through the matrix: each fill's edges as contours, filled by winding.
void DrawShape(cairo_t* cr, ScriptPlayer* movie, const SCharacter* ch, const GeomMatrix& world) {
    const uint8_t* base = movie->ScriptData();
    SShapeParser shape;
    shape.Init(movie, nullptr, base, static_cast<int32_t>(ch->data - base), ch->dataLength, &world);
    ASSERT_TRUE(shape.ReadStyles(ch->tagCode));
    std::map<int32_t, std::vector<std::vector<SPOINT>>> contours;
    SPOINT pen{0, 0};
    bool fresh = true;
    SShapeEdge edge;
    int32_t result;
    while ((result = shape.GetEdge(&edge)) != SShapeParser::kShapeEnd) {
        if (result != 0) {
            if (result & kShapeStateMoveTo) GeomMatrix::TransformPoint(world, SPOINT{shape.PenX(), shape.PenY()}, &pen);
            fresh = true;
            continue;
        }
        ASSERT_FALSE(edge.curved);  // the scenes draw with straight edges
        int32_t fill = shape.Fill0() != 0 ? shape.Fill0() : shape.Fill1();
        if (fill == 0) continue;
        std::vector<std::vector<SPOINT>>& list = contours[fill];
        if (fresh || list.empty()) list.push_back({pen});
        list.back().push_back(SPOINT{edge.anchorX, edge.anchorY});
        pen = SPOINT{edge.anchorX, edge.anchorY};
        fresh = false;
    }
    ASSERT_FALSE(shape.Failed());
    for (const auto& [fill, list] : contours) {
        uint32_t argb = shape.FillColor(fill - 1);
        cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                              (argb >> 24) / 255.0);
        for (const std::vector<SPOINT>& contour : list) {
            cairo_move_to(cr, contour[0].x / kTwips, contour[0].y / kTwips);
            for (size_t i = 1; i < contour.size(); ++i) cairo_line_to(cr, contour[i].x / kTwips, contour[i].y / kTwips);
            cairo_close_path(cr);
        }
        cairo_fill(cr);
    }
}

// A button shows the shapes of its up-state records.
void DrawButton(cairo_t* cr, ScriptPlayer* movie, const SCharacter* button, const GeomMatrix& world) {
    SParser p;
    p.Attach(button->data, 0, button->dataLength);
    p.GetWord();
    for (uint8_t flags = p.GetByte(); flags != 0 && !p.Failed(); flags = p.GetByte()) {
        int32_t id = p.GetWord();
        p.GetWord();
        GeomMatrix m;
        p.GetMatrix(&m);
        ColorTransformRecord cx;
        p.GetColorTransform(&cx, true);
        ASSERT_FALSE(flags & kButtonHasBlendMode);
        if (flags & kButtonHasFilterList) {
            int32_t filters = p.GetByte();
            for (int32_t i = 0; i < filters; ++i) {
                ASSERT_EQ(p.GetByte(), kFilterGlow);
                p.SkipBytes(15);
            }
        }
        SCharacter* ch = movie->FindCharacter(id);
        if ((flags & kButtonStateUp) && ch != nullptr && ch->type == SCharacter::kShape)
            DrawShape(cr, movie, ch, Then(m, world));
    }
    ASSERT_FALSE(p.Failed());
}

void DrawObject(cairo_t* cr, ScriptPlayer* movie, const SObject* object, const GeomMatrix& parent) {
    GeomMatrix world = Then(object->m_matrix, parent);
    if (const SCharacter* ch = object->m_character) {
        if (ch->type == SCharacter::kShape) DrawShape(cr, movie, ch, world);
        if (ch->type == SCharacter::kButton) DrawButton(cr, movie, ch, world);
    }
    for (const SObject* child = object->m_bottomChild; child != nullptr; child = child->m_above)
        DrawObject(cr, movie, child, world);
}

cairo_surface_t* DrawDisplayList(ScriptPlayer* movie, DisplayList* display, int32_t width, int32_t height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    uint32_t bg = movie->BackgroundColor();
    cairo_set_source_rgb(cr, ((bg >> 16) & 0xFF) / 255.0, ((bg >> 8) & 0xFF) / 255.0, (bg & 0xFF) / 255.0);
    cairo_paint(cr);
    DrawObject(cr, movie, display->Root(), display->Root()->m_matrix);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

// Pixels that differ between two images of one size.
int32_t DifferentPixels(cairo_surface_t* a, cairo_surface_t* b) {
    int32_t width = cairo_image_surface_get_width(a);
    int32_t height = cairo_image_surface_get_height(a);
    int32_t stride = cairo_image_surface_get_stride(a);
    const uint8_t* pa = cairo_image_surface_get_data(a);
    const uint8_t* pb = cairo_image_surface_get_data(b);
    int32_t n = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) n += std::memcmp(pa + y * stride + x * 4, pb + y * stride + x * 4, 4) != 0;
    return n;
}

class SceneDrawingTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SceneDrawingTest, TheLoadedMovieDrawsWhatTheSceneDrawingShows) {
    const std::string& name = GetParam();
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(DwzSceneStageSize(name, &width, &height));
    std::filesystem::path out = std::filesystem::path(SPLAY_TEST_OUTPUT) / "scenes";
    std::filesystem::create_directories(out);

    std::vector<uint8_t> bytes = MakeDwzScene(name, false);
    CorePlayer player;
    DisplayList display(&player);
    ScriptPlayer movie(&player);
    movie.SetDisplayList(&display, true);
    movie.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
    movie.FinishData();
    movie.SetDataComplete(true, 8);
    ASSERT_EQ(movie.FrameRect(),
              (SRECT{0, static_cast<int32_t>(width * kTwips), 0, static_cast<int32_t>(height * kTwips)}));
    ASSERT_EQ(movie.FrameCount(), DwzSceneFrameCount(name));
    for (int32_t frame = 0; frame < movie.FrameCount(); ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(movie.CurrentFrame(), frame);
        cairo_surface_t* expected = DwzSceneImage(name, frame);
        cairo_surface_t* drawn = DrawDisplayList(&movie, &display, width, height);
        std::string stem = (out / (name + "-" + std::to_string(frame))).string();
        EXPECT_EQ(cairo_surface_write_to_png(expected, (stem + "-scene.png").c_str()), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_surface_write_to_png(drawn, (stem + "-movie.png").c_str()), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(DifferentPixels(expected, drawn), 0) << stem;
        cairo_surface_destroy(expected);
        cairo_surface_destroy(drawn);
        movie.AdvanceFrame();
    }
    EXPECT_EQ(DwzSceneImage(name, movie.FrameCount()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneDrawingTest, ::testing::ValuesIn(DwzSceneNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string id = info.param;
                             for (char& c : id)
                                 if (c == '-') c = '_';
                             return id;
                         });

}  // namespace
