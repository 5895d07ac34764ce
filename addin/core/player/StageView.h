#pragma once

#include <cstdint>

#include "core/SRECT.h"

class CorePlayer;

// The view mapping of one display list: which part of the movie shows, at what scale and where in
// the view, from the scale mode and alignment, the zoom rectangle, the full-screen source
// rectangle, the backing scale factors and the quality. Stand-in for the display list's camera and
// view fields until the display list and the view provide them (the lead moves it there).
class StageView {
public:
    static constexpr uint32_t kShowAll = 0;
    static constexpr uint32_t kNoBorder = 1;
    static constexpr uint32_t kExactFit = 2;
    static constexpr uint32_t kNoScale = 3;
    static constexpr uint32_t kScaleMask = 0xF;
    static constexpr uint32_t kAlignLeft = 0x10;
    static constexpr uint32_t kAlignRight = 0x20;
    static constexpr uint32_t kAlignTop = 0x40;
    static constexpr uint32_t kAlignBottom = 0x80;
    static constexpr uint32_t kNoAlign = 0x100;
    static constexpr uint32_t kActualSizeTopLeft = 0x1000;
    static constexpr int32_t kRedrawNow = 1;
    static constexpr int32_t kRedrawLater = 2;

    // The camera: a movie point (twips) lands at view pixel (x * scaleX + offsetX) >> level.
    struct Camera {
        double scaleX = 0;
        double scaleY = 0;
        int64_t offsetX = 0;
        int64_t offsetY = 0;
        int32_t level = 0;
        uint32_t bitmapMode = 0;  // bit 0 smoothing allowed, bit 2 best filtering
    };

    explicit StageView(CorePlayer* player) : m_player(player) {}

    // Recomputes the stage size and the camera from the view rectangle (pixels) and the movie's
    // frame; false (nothing changed) without a view or a movie frame.
    bool ResizeView(int32_t redrawKind);
    // True when the stage's resize events are due.
    bool UpdateStageSize();
    void ZoomBy(int32_t factor16, const int32_t* viewX, const int32_t* viewY);
    void ZoomToRect(int32_t width, int32_t height, int32_t centreX, int32_t centreY);
    void ShowAll();
    void ShowActualSize();
    void SetScaleFactor(float factor);
    // The camera of a source rectangle (twips) in a view rectangle (pixels) at the quality level.
    static Camera ComputeCamera(const SRECT& source, const SRECT& view, int32_t level, uint32_t mode,
                                double contentScale, double scaleProduct, bool floatRules);

    uint32_t viewMode = kShowAll;
    SRECT zoomRect;
    int32_t stageWidth = 0;
    int32_t stageHeight = 0;
    float scaleFactors[2] = {1.0f, 1.0f};
    double contentScale = 1.0;
    bool noBitmapSmoothing = false;
    bool bestBitmapFiltering = false;
    // What the view reports: its client rectangle (pixels) and whether it is full screen.
    bool hasView = false;
    SRECT viewRect;
    bool fullScreen = false;
    SRECT movieFrame;
    int32_t movieVersion = 8;
    Camera camera;
    int32_t resizeEvents = 0;
    int32_t redraws = 0;

private:
    double ScaleProduct() const { return static_cast<double>(scaleFactors[0]) * scaleFactors[1]; }
    CorePlayer* m_player;
};
