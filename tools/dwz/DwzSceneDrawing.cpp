#include "dwz/DwzSceneDrawing.h"

#include "dwz/DwzScenes.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwips = 20.0;

void SetColor(cairo_t* cr, uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
}

void FillRect(cairo_t* cr, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t argb) {
    SetColor(cr, argb);
    cairo_rectangle(cr, x / kTwips, y / kTwips, width / kTwips, height / kTwips);
    cairo_fill(cr);
}

void Background(cairo_t* cr, uint32_t argb) {
    SetColor(cr, argb);
    cairo_paint(cr);
}

// The square of three-frames: at (1000, 1000), then (5000, 3000), then gone.
bool ThreeFrames(int32_t frame, cairo_t* cr) {
    Background(cr, 0xFF336699u);
    if (frame == 0) FillRect(cr, 1000, 1000, 2000, 2000, 0xFFCC0000u);
    if (frame == 1) FillRect(cr, 5000, 3000, 2000, 2000, 0xFFCC0000u);
    return true;
}

bool SpriteClips(int32_t frame, cairo_t* cr) {
    using S = DwzSpriteClips;
    Background(cr, S::kBackground);
    FillRect(cr, S::kSquareX, S::kSquareY, S::kSquareSize, S::kSquareSize, S::kSquareColor);
    if (frame < 2) {
        int32_t x = S::kSpriteX + (frame % 2 == 1 ? S::kBarStep : 0);
        FillRect(cr, x, S::kSpriteY, S::kBarWidth, S::kBarHeight, S::kBarColor);
    }
    FillRect(cr, S::kButtonX, S::kButtonY, S::kSquareSize, S::kSquareSize, S::kSquareColor);
    return true;
}

// A shape's outline stroked as the renderer strokes shape lines: round joins and caps.
void Stroke(cairo_t* cr, uint16_t widthTwips, uint32_t argb) {
    SetColor(cr, argb);
    cairo_set_line_width(cr, widthTwips / kTwips);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

// A quadratic from the current point, as the cubic cairo draws.
void QuadTo(cairo_t* cr, double cx, double cy, double x, double y) {
    double x0 = 0;
    double y0 = 0;
    cairo_get_current_point(cr, &x0, &y0);
    cairo_curve_to(cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x + 2.0 / 3.0 * (cx - x),
                   y + 2.0 / 3.0 * (cy - y), x, y);
}

bool RenderLayers(int32_t frame, cairo_t* cr) {
    using S = DwzRenderLayers;
    Background(cr, S::kBackground);
    // The panel, filled then stroked along its edges.
    FillRect(cr, S::kPanelX, S::kPanelY, S::kPanelWidth, S::kPanelHeight, S::kPanelColor);
    cairo_rectangle(cr, S::kPanelX / kTwips, S::kPanelY / kTwips, S::kPanelWidth / kTwips, S::kPanelHeight / kTwips);
    Stroke(cr, S::kPanelLine, S::kPanelLineColor);
    // The disc clips the square and the sprite: the same eight arcs.
    cairo_save(cr);
    const double r = S::kDiscRadius / kTwips;
    const double k = static_cast<int32_t>(S::kDiscRadius * 0.41421356 + 0.5) / kTwips;
    const double d = static_cast<int32_t>(S::kDiscRadius * 0.70710678 + 0.5) / kTwips;
    cairo_translate(cr, S::kDiscX / kTwips, S::kDiscY / kTwips);
    cairo_move_to(cr, r, 0);
    QuadTo(cr, r, k, d, d);
    QuadTo(cr, k, r, 0, r);
    QuadTo(cr, -k, r, -d, d);
    QuadTo(cr, -r, k, -r, 0);
    QuadTo(cr, -r, -k, -d, -d);
    QuadTo(cr, -k, -r, 0, -r);
    QuadTo(cr, k, -r, d, -d);
    QuadTo(cr, r, -k, r, 0);
    cairo_close_path(cr);
    cairo_translate(cr, -S::kDiscX / kTwips, -S::kDiscY / kTwips);
    cairo_clip(cr);
    // The square through its colour transform: alpha halved, green raised.
    const uint32_t c = S::kSquareColor;
    const uint32_t alpha = ((c >> 24) * static_cast<uint32_t>(S::kSquareAlphaMul)) >> 8;
    const uint32_t green = std::min<uint32_t>(((c >> 8) & 0xFF) + S::kSquareGreenAdd, 255);
    FillRect(cr, S::kSquareX, S::kSquareY, S::kSquareSize, S::kSquareSize,
             (alpha << 24) | (c & 0xFF0000u) | (green << 8) | (c & 0xFF));
    // The turned sprite's bar.
    cairo_save(cr);
    cairo_translate(cr, S::kSpriteX / kTwips, S::kSpriteY / kTwips);
    cairo_rotate(cr, S::kSpriteDegrees * 3.14159265358979323846 / 180.0);
    FillRect(cr, frame % 2 == 1 ? S::kBarStep : 0, 0, S::kBarWidth, S::kBarHeight, S::kBarColor);
    cairo_restore(cr);
    cairo_restore(cr);
    // The button's knob.
    FillRect(cr, S::kButtonX, S::kButtonY, S::kKnobSize, S::kKnobSize, S::kKnobColor);
    cairo_rectangle(cr, S::kButtonX / kTwips, S::kButtonY / kTwips, S::kKnobSize / kTwips, S::kKnobSize / kTwips);
    Stroke(cr, S::kKnobLine, S::kKnobLineColor);
    // The wedge.
    const double x = (S::kWedgeX + frame * S::kWedgeStep) / kTwips;
    const double y = S::kWedgeY / kTwips;
    const double size = S::kWedgeSize / kTwips;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + size, y);
    QuadTo(cr, x + size, y + size, x, y + size);
    cairo_close_path(cr);
    SetColor(cr, S::kWedgeColor);
    cairo_fill(cr);
    // The gradients: ratios r lie at r / 256 of the gradient square.
    auto stop = [](cairo_pattern_t* p, double at, uint32_t argb) {
        cairo_pattern_add_color_stop_rgba(p, at, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
    };
    cairo_pattern_t* linear = cairo_pattern_create_linear(S::kLinearX / kTwips, 0,
                                                          (S::kLinearX + S::kLinearWidth) / kTwips, 0);
    stop(linear, 0, S::kLinearFrom);
    stop(linear, 255 / 256.0, S::kLinearTo);
    cairo_rectangle(cr, S::kLinearX / kTwips, S::kLinearY / kTwips, S::kLinearWidth / kTwips,
                    S::kLinearHeight / kTwips);
    cairo_set_source(cr, linear);
    cairo_fill(cr);
    cairo_pattern_destroy(linear);
    const double cx = (S::kRadialX + S::kRadialSize / 2) / kTwips;
    const double cy = (S::kRadialY + S::kRadialSize / 2) / kTwips;
    cairo_pattern_t* radial = cairo_pattern_create_radial(cx, cy, 0, cx, cy, S::kRadialSize / 2 / kTwips);
    stop(radial, 0, S::kRadialInner);
    stop(radial, 255 / 256.0, S::kRadialOuter);
    cairo_rectangle(cr, S::kRadialX / kTwips, S::kRadialY / kTwips, S::kRadialSize / kTwips,
                    S::kRadialSize / kTwips);
    cairo_set_source(cr, radial);
    cairo_fill(cr);
    cairo_pattern_destroy(radial);
    return true;
}

// The bitmap-fills scene: the bitmap as a cairo pattern through each fill's matrix (bitmap pixels
// to stage pixels), repeated or padded, nearest or bilinear.
bool BitmapFills(int32_t frame, cairo_t* cr) {
    using S = DwzBitmapFills;
    Background(cr, S::kBackground);
    cairo_surface_t* bits = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, S::kBitmapSize, S::kBitmapSize);
    cairo_surface_flush(bits);
    unsigned char* data = cairo_image_surface_get_data(bits);
    const int stride = cairo_image_surface_get_stride(bits);
    for (int32_t y = 0; y < S::kBitmapSize; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int32_t x = 0; x < S::kBitmapSize; ++x) row[x] = S::Pixel(x, y);
    }
    cairo_surface_mark_dirty(bits);
    auto fill = [&](double x, double y, double width, double height, cairo_matrix_t toStage, cairo_extend_t extend,
                    cairo_filter_t filter) {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(bits);
        cairo_matrix_invert(&toStage);
        cairo_pattern_set_matrix(pattern, &toStage);
        cairo_pattern_set_extend(pattern, extend);
        cairo_pattern_set_filter(pattern, filter);
        cairo_set_source(cr, pattern);
        cairo_rectangle(cr, x / kTwips, y / kTwips, width / kTwips, height / kTwips);
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
    };
    cairo_matrix_t m;
    const double repeated = S::kRepeatedScale / kTwips;
    cairo_matrix_init(&m, repeated, 0, 0, repeated, S::kRepeatedX / kTwips, S::kRepeatedY / kTwips);
    fill(S::kRepeatedX, S::kRepeatedY, S::kRepeatedWidth, S::kRepeatedHeight, m, CAIRO_EXTEND_REPEAT,
         CAIRO_FILTER_NEAREST);
    const double clipped = S::kClippedScale / kTwips;
    cairo_matrix_init(&m, clipped, 0, 0, clipped, (S::kClippedX + S::kClippedInX) / kTwips,
                      (S::kClippedY + S::kClippedInY) / kTwips);
    fill(S::kClippedX, S::kClippedY, S::kClippedWidth, S::kClippedHeight, m, CAIRO_EXTEND_PAD, CAIRO_FILTER_NEAREST);
    const double angle = S::kSmoothDegrees * 3.14159265358979323846 / 180.0;
    const double smooth = S::kSmoothScale / kTwips;
    const int32_t x = S::kSmoothX + frame * S::kSmoothStep;
    cairo_matrix_init(&m, smooth * std::cos(angle), smooth * std::sin(angle), -smooth * std::sin(angle),
                      smooth * std::cos(angle), (x + S::kSmoothInX) / kTwips, S::kSmoothY / kTwips);
    fill(x, S::kSmoothY, S::kSmoothWidth, S::kSmoothHeight, m, CAIRO_EXTEND_PAD, CAIRO_FILTER_BILINEAR);
    cairo_surface_destroy(bits);
    return true;
}

}  // namespace

int32_t DwzSceneFrameCount(const std::string& name) {
    if (name == "three-frames" || name == "sprite-clips") return 3;
    if (name == "render-layers") return DwzRenderLayers::kFrames;
    if (name == "bitmap-fills") return DwzBitmapFills::kFrames;
    return 0;
}

bool DwzSceneStageSize(const std::string& name, int32_t* width, int32_t* height) {
    if (name == "three-frames") {
        *width = 550;
        *height = 400;
        return true;
    }
    if (name == "sprite-clips") {
        *width = static_cast<int32_t>(DwzSpriteClips::kStageWidth / kTwips);
        *height = static_cast<int32_t>(DwzSpriteClips::kStageHeight / kTwips);
        return true;
    }
    if (name == "render-layers") {
        *width = static_cast<int32_t>(DwzRenderLayers::kStageWidth / kTwips);
        *height = static_cast<int32_t>(DwzRenderLayers::kStageHeight / kTwips);
        return true;
    }
    if (name == "bitmap-fills") {
        *width = static_cast<int32_t>(DwzBitmapFills::kStageWidth / kTwips);
        *height = static_cast<int32_t>(DwzBitmapFills::kStageHeight / kTwips);
        return true;
    }
    return false;
}

bool DrawDwzScene(const std::string& name, int32_t frame, cairo_t* cr) {
    if (frame < 0 || frame >= DwzSceneFrameCount(name)) return false;
    cairo_save(cr);
    bool drawn = name == "three-frames"    ? ThreeFrames(frame, cr)
                 : name == "render-layers" ? RenderLayers(frame, cr)
                 : name == "bitmap-fills"  ? BitmapFills(frame, cr)
                                           : SpriteClips(frame, cr);
    cairo_restore(cr);
    return drawn;
}

cairo_surface_t* DwzSceneImage(const std::string& name, int32_t frame) {
    int32_t width = 0;
    int32_t height = 0;
    if (!DwzSceneStageSize(name, &width, &height) || frame < 0 || frame >= DwzSceneFrameCount(name)) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    DrawDwzScene(name, frame, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}
