#include "core/player/StageView.h"

#include <algorithm>
#include <cmath>

#include "core/CorePlayer.h"

namespace {

constexpr int32_t kTwipsPerPixel = 20;
constexpr int32_t kMinSourceTwips = 16;
constexpr double kSameAspectPixels = 2.0;
constexpr int32_t kFloatRulesVersion = 8;
constexpr int32_t kFilteringVersion = 8;
constexpr int32_t kSmoothingVersion = 2;

int64_t Width(const SRECT& r) { return static_cast<int64_t>(r.xmax) - r.xmin; }
int64_t Height(const SRECT& r) { return static_cast<int64_t>(r.ymax) - r.ymin; }

// View pixels (shifted by the level) over source twips: float, or 16.16 fixed with rounding.
double Ratio(int64_t view, int64_t source, bool floatRules) {
    source = std::max<int64_t>(source, kMinSourceTwips);
    if (floatRules) return static_cast<double>(static_cast<float>(view) / static_cast<float>(source));
    const int64_t fixed = ((view << 16) + source / 2) / source;
    return static_cast<double>(fixed) / 65536.0;
}

int64_t AlignDown(int64_t value, int32_t level) {
    const int64_t step = int64_t{1} << level;
    return value >= 0 ? value / step * step : -((-value + step - 1) / step) * step;
}

}  // namespace

StageView::Camera StageView::ComputeCamera(const SRECT& source, const SRECT& viewIn, int32_t level, uint32_t mode,
                                           double contentScale, double scaleProduct, bool floatRules) {
    Camera camera;
    camera.level = level;
    SRECT view = viewIn;
    if (SRECT::IsEmpty(view) || Width(view) <= 0 || Height(view) <= 0)
        view = SRECT{source.xmin / kTwipsPerPixel, source.xmax / kTwipsPerPixel, source.ymin / kTwipsPerPixel,
                     source.ymax / kTwipsPerPixel};
    const int64_t viewW = Width(view) << level, viewH = Height(view) << level;
    const int64_t srcW = Width(source), srcH = Height(source);
    double sx = Ratio(viewW, srcW, floatRules), sy = Ratio(viewH, srcH, floatRules);
    switch (mode & kScaleMask) {
    case kNoScale: sx = sy = std::ldexp(1.0, level) * contentScale * scaleProduct / kTwipsPerPixel; break;
    case kNoBorder: sx = sy = std::max(sx, sy); break;
    case kExactFit: break;
    default: {
        const double s = std::min(sx, sy);
        const bool sameAspect = std::fabs(srcW * s - static_cast<double>(viewW)) < kSameAspectPixels &&
                                std::fabs(srcH * s - static_cast<double>(viewH)) < kSameAspectPixels;
        if (!sameAspect) sx = sy = s;
        break;
    }
    }
    camera.scaleX = sx;
    camera.scaleY = sy;
    const int64_t viewLeft = int64_t{view.xmin} << level, viewRight = int64_t{view.xmax} << level;
    const int64_t viewTop = int64_t{view.ymin} << level, viewBottom = int64_t{view.ymax} << level;
    const auto at = [](double twips, double scale) { return static_cast<int64_t>(std::llround(twips * scale)); };
    int64_t ox, oy;
    if (mode & kNoAlign) {
        ox = -viewLeft - at(source.xmin, sx);
        oy = -viewTop - at(source.ymin, sy);
    } else {
        if (mode & kAlignLeft)
            ox = viewLeft - at(source.xmin, sx);
        else if (mode & kAlignRight)
            ox = viewRight - at(source.xmax, sx);
        else
            ox = (viewLeft + viewRight) / 2 - at((static_cast<double>(source.xmin) + source.xmax) / 2, sx);
        if (mode & kAlignTop)
            oy = viewTop - at(source.ymin, sy);
        else if (mode & kAlignBottom)
            oy = viewBottom - at(source.ymax, sy);
        else
            oy = (viewTop + viewBottom) / 2 - at((static_cast<double>(source.ymin) + source.ymax) / 2, sy);
    }
    camera.offsetX = AlignDown(ox, level);
    camera.offsetY = AlignDown(oy, level);
    return camera;
}

bool StageView::UpdateStageSize() {
    int32_t width, height;
    bool due = false;
    if ((viewMode & kScaleMask) == kNoScale) {
        const SRECT& client = viewRect;
        double w = static_cast<double>(Width(client)), h = static_cast<double>(Height(client));
        if (!(fullScreen && !SRECT::IsEmpty(m_player->fullScreenRect))) {
            const double product = ScaleProduct() > 0 ? ScaleProduct() : 1.0;
            w = std::round(w / product);
            h = std::round(h / product);
        }
        width = static_cast<int32_t>(std::clamp(w, 0.0, 2147483647.0));
        height = static_cast<int32_t>(std::clamp(h, 0.0, 2147483647.0));
        due = (stageWidth == 0 || stageHeight == 0 || width != stageWidth || height != stageHeight) &&
              !m_player->resettingFlag;
    } else {
        width = static_cast<int32_t>(Width(movieFrame) / kTwipsPerPixel);
        height = static_cast<int32_t>(Height(movieFrame) / kTwipsPerPixel);
    }
    stageWidth = width;
    stageHeight = height;
    if (due) ++resizeEvents;
    return due;
}

bool StageView::ResizeView(int32_t redrawKind) {
    UpdateStageSize();
    if (!hasView || SRECT::IsEmpty(movieFrame)) return false;
    noBitmapSmoothing = movieVersion >= kSmoothingVersion ? !m_player->best : false;
    bestBitmapFiltering = false;
    if (!m_player->tornDown && m_player->GetCurrentDwzVersion() >= kFilteringVersion) {
        bestBitmapFiltering = m_player->best;
        noBitmapSmoothing = m_player->quality == 0;
    }
    SRECT view = viewRect, source = movieFrame;
    uint32_t mode = viewMode;
    if (fullScreen && !SRECT::IsEmpty(m_player->fullScreenRect)) {
        view = m_player->fullScreenRect;
        mode = kNoScale | kNoAlign;
    } else if ((viewMode & kScaleMask) != kNoScale && !SRECT::IsEmpty(zoomRect)) {
        source = zoomRect;
    }
    const bool floatRules = m_player->GetCurrentDwzVersion() >= kFloatRulesVersion;
    // The backing scale factors count as 1 in full screen with a source rectangle set.
    const double product = mode == (kNoScale | kNoAlign) ? 1.0 : ScaleProduct();
    camera = ComputeCamera(source, view, m_player->quality, mode, contentScale, product, floatRules);
    camera.bitmapMode = (m_player->quality != 0 && !noBitmapSmoothing ? 1u : 0u) | (bestBitmapFiltering ? 4u : 0u);
    if (redrawKind == kRedrawNow || redrawKind == kRedrawLater) ++redraws;
    return true;
}

void StageView::ZoomToRect(int32_t width, int32_t height, int32_t centreX, int32_t centreY) {
    if ((viewMode & kScaleMask) == kNoScale) viewMode &= ~kScaleMask;
    int64_t w = std::max<int64_t>(width, Width(viewRect)), h = std::max<int64_t>(height, Height(viewRect));
    int64_t xmin = centreX - w / 2, xmax = centreX + w / 2, ymin = centreY - h / 2, ymax = centreY + h / 2;
    const SRECT& f = movieFrame;
    if (!SRECT::IsEmpty(f)) {
        if (xmin < f.xmin) xmax += f.xmin - xmin, xmin = f.xmin;
        if (xmax > f.xmax) xmin -= xmax - f.xmax, xmax = f.xmax;
        if (ymin < f.ymin) ymax += f.ymin - ymin, ymin = f.ymin;
        if (ymax > f.ymax) ymin -= ymax - f.ymax, ymax = f.ymax;
        xmin = std::max<int64_t>(xmin, f.xmin), ymin = std::max<int64_t>(ymin, f.ymin);
        xmax = std::min<int64_t>(xmax, f.xmax), ymax = std::min<int64_t>(ymax, f.ymax);
    }
    if (xmin >= xmax || ymin >= ymax || (!SRECT::IsEmpty(f) && xmax - xmin >= Width(f) && ymax - ymin >= Height(f))) {
        SRECT::SetEmpty(&zoomRect);
    } else {
        zoomRect = SRECT{static_cast<int32_t>(xmin), static_cast<int32_t>(xmax), static_cast<int32_t>(ymin),
                         static_cast<int32_t>(ymax)};
    }
    ResizeView(kRedrawLater);
}

void StageView::ZoomBy(int32_t factor16, const int32_t* viewX, const int32_t* viewY) {
    // The visible movie area: the view rectangle through the inverse camera.
    const double sx = camera.scaleX, sy = camera.scaleY;
    if (!(sx > 0) || !(sy > 0)) return;
    const auto back = [&](int64_t pixel, int64_t offset, double scale) {
        return static_cast<int64_t>(std::llround(((pixel << camera.level) - offset) / scale));
    };
    const int64_t xmin = back(viewRect.xmin, camera.offsetX, sx), xmax = back(viewRect.xmax, camera.offsetX, sx);
    const int64_t ymin = back(viewRect.ymin, camera.offsetY, sy), ymax = back(viewRect.ymax, camera.offsetY, sy);
    const int64_t cx = viewX != nullptr ? back(*viewX, camera.offsetX, sx) : (xmin + xmax) / 2;
    const int64_t cy = viewY != nullptr ? back(*viewY, camera.offsetY, sy) : (ymin + ymax) / 2;
    const int64_t w = (int64_t{factor16} * (xmax - xmin) + 0x8000) >> 16;
    const int64_t h = (int64_t{factor16} * (ymax - ymin) + 0x8000) >> 16;
    const auto clamp32 = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
    };
    ZoomToRect(clamp32(w), clamp32(h), clamp32(cx), clamp32(cy));
}

void StageView::ShowAll() {
    if ((viewMode & kScaleMask) == kNoScale) viewMode &= ~kScaleMask;
    SRECT::SetEmpty(&zoomRect);
    ResizeView(kRedrawLater);
}

void StageView::ShowActualSize() {
    if (viewMode & kActualSizeTopLeft) {
        const auto twips = [](int64_t pixels) {
            return static_cast<int32_t>(std::min<int64_t>(pixels * kTwipsPerPixel, SRECT::kEmptyMarker - 1));
        };
        zoomRect = SRECT{0, twips(Width(viewRect)), 0, twips(Height(viewRect))};
    } else {
        SRECT::SetEmpty(&zoomRect);
        viewMode = (viewMode & ~kScaleMask) | kNoScale;
    }
    ResizeView(kRedrawLater);
}

void StageView::SetScaleFactor(float factor) {
    if (!(factor > 0) || factor == scaleFactors[0]) return;
    scaleFactors[0] = factor;
    if (hasView) ResizeView(kRedrawNow);
}
