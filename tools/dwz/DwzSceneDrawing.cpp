#include "dwz/DwzSceneDrawing.h"

#include "dwz/DwzScenes.h"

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

}  // namespace

int32_t DwzSceneFrameCount(const std::string& name) {
    if (name == "three-frames" || name == "sprite-clips") return 3;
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
    return false;
}

bool DrawDwzScene(const std::string& name, int32_t frame, cairo_t* cr) {
    if (frame < 0 || frame >= DwzSceneFrameCount(name)) return false;
    cairo_save(cr);
    bool drawn = name == "three-frames" ? ThreeFrames(frame, cr) : SpriteClips(frame, cr);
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
