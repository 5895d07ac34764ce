// The view mapping of a display list: the stage size and its resize events, the camera from the
// view's client rectangle, the stage mode, the zoom commands, the full-screen source rectangle,
// the backing scale factor and the quality.
#include <algorithm>
#include <cmath>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr int32_t kTwipsPerPixel = 20;
// Content of these versions and later filters bitmaps at best quality and smooths them at every
// quality but the lowest; older content smooths them only at best quality, the oldest never.
constexpr int32_t kFilteringVersion = 8;
constexpr int32_t kSmoothingVersion = 2;
constexpr uint32_t kFullScreenSourceMode = DisplayList::kNoScale | DisplayList::kNoAlignment;

int64_t Width(const SRECT& r) { return SRECT::IsEmpty(r) ? 0 : int64_t{r.xmax} - r.xmin; }
int64_t Height(const SRECT& r) { return SRECT::IsEmpty(r) ? 0 : int64_t{r.ymax} - r.ymin; }

// A coordinate inside the range a rectangle can hold (the empty marker stays out of reach).
int32_t Coordinate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -(int64_t{SRECT::kEmptyMarker} - 1), SRECT::kEmptyMarker - 1));
}

void AssertFailed(int32_t line) { PlayerTrace("Assert failed: core/sobject/DisplayListView.cpp(%d)\n", line); }

// The view's client area in window pixels ({0, 0, 0, 0} without a window), or in points.
SRECT ClientRectOf(View* view, bool inPoints = false) {
    SRECT r{0, 0, 0, 0};
    if (view != nullptr) inPoints ? view->GetClientRectInPoints(&r) : view->GetClientRect(&r);
    return r;
}

}  // namespace

View* DisplayList::GetView() const {
    return m_player != nullptr && m_player->GetDisplayList() == this ? m_player->GetView() : nullptr;
}

SRECT DisplayList::MovieFrame() const {
    const ScriptPlayer* movie = m_player != nullptr ? m_player->RootMovie() : nullptr;
    SRECT frame{};
    if (movie != nullptr && s_hooks.movieFrame != nullptr) s_hooks.movieFrame(movie, &frame);
    return frame;
}

int32_t DisplayList::StageSize(bool height) const {
    if (m_stageSized || stageWidth != 0 || stageHeight != 0) return height ? stageHeight : stageWidth;
    const SRECT frame = MovieFrame();
    return static_cast<int32_t>((height ? Height(frame) : Width(frame)) / kTwipsPerPixel);
}

bool DisplayList::UpdateStageSize() {
    View* view = GetView();
    if (m_player == nullptr || m_player->RootMovie() == nullptr) AssertFailed(__LINE__);
    int32_t width = stageWidth, height = stageHeight;
    bool due = false;
    if ((stageMode & kScaleModeMask) == kNoScale) {
        // Without a view there is no size to take: the stage keeps its own.
        if (view == nullptr) return false;
        const bool fullScreen = m_player->IsViewFullScreen();
        const SRECT client = ClientRectOf(view, !(fullScreen || m_contentScale == 1.0f));
        double w = static_cast<double>(Width(client)), h = static_cast<double>(Height(client));
        if (!(fullScreen && !SRECT::IsEmpty(m_player->fullScreenRect))) {
            const double product = m_scaleFactors.Get(ScaleFactorSet::kProduct);
            w = std::round(w / product);
            h = std::round(h / product);
        }
        width = static_cast<int32_t>(std::clamp(w, 0.0, static_cast<double>(INT32_MAX)));
        height = static_cast<int32_t>(std::clamp(h, 0.0, static_cast<double>(INT32_MAX)));
        due = (stageWidth == 0 || stageHeight == 0 || width != stageWidth || height != stageHeight) &&
              !m_player->resettingFlag;
    } else {
        const SRECT frame = MovieFrame();
        width = static_cast<int32_t>(Width(frame) / kTwipsPerPixel);
        height = static_cast<int32_t>(Height(frame) / kTwipsPerPixel);
    }
    stageWidth = width;
    stageHeight = height;
    m_stageSized = true;
    RefreshFocusRect();
    return due && m_player->DispatchStageResize();
}

void DisplayList::ResizeView(int32_t redrawKind) {
    UpdateStageSize();
    View* view = GetView();
    if (view == nullptr) return;
    view->UpdateStage3DOverlays();
    const ScriptPlayer* movie = m_player->RootMovie();
    if (movie == nullptr) {
        AssertFailed(__LINE__);
        return;
    }
    SRECT viewRect = ClientRectOf(view);
    const int32_t version = SObject::s_hooks.movieVersion != nullptr ? SObject::s_hooks.movieVersion(movie) : 0;
    m_noBitmapSmoothing = version >= kSmoothingVersion ? !m_player->best : false;
    m_bestBitmapFiltering = false;
    if (!m_player->tornDown && m_player->GetCurrentDwzVersion() >= kFilteringVersion) {
        m_bestBitmapFiltering = m_player->best;
        m_noBitmapSmoothing = m_player->quality == 0;
    }
    SRECT source = MovieFrame();
    uint32_t mode = stageMode;
    if (m_player->IsViewFullScreen() && !SRECT::IsEmpty(m_player->fullScreenRect)) {
        // The stage pixel at the rectangle's top-left corner lands at the buffer's origin.
        viewRect = m_player->fullScreenRect;
        mode = kFullScreenSourceMode;
    } else if ((stageMode & kScaleModeMask) != kNoScale && !SRECT::IsEmpty(zoomRect)) {
        source = zoomRect;
    }
    SetCamera(source, viewRect, m_player->quality, mode);
    if (redrawKind == kRedrawNow)
        view->UpdateScreen();
    else if (redrawKind == kRedrawLater)
        view->SyncAfterResize();
    if (zvm::PlayerTelemetry* telemetry = m_player->telemetry; telemetry != nullptr && telemetry->active)
        telemetry->WriteRectMetric(".player.view.resize", 0, viewRect.xmax, 0, viewRect.ymax);
}

bool DisplayList::VisibleArea(GeomMatrix* inverse, SRECT* visible) {
    View* view = GetView();
    if (view == nullptr) return false;
    if (!GeomMatrix::Invert(m_stageMatrix, inverse, nullptr)) {
        PlayerTrace("Non-invertible matrix in MatrixInvert (see geom.h for details)\n");
        return false;
    }
    // The view in device units (supersampled) back to the movie area it shows now.
    const SRECT client = ClientRectOf(view);
    if (SRECT::IsEmpty(client)) return false;
    const int32_t aa = m_antialiasFactor;
    const auto device = [aa](int32_t pixels) { return Coordinate(int64_t{pixels} * aa); };
    GeomMatrix::TransformRect(
        *inverse, SRECT{device(client.xmin), device(client.xmax), device(client.ymin), device(client.ymax)}, visible);
    return !SRECT::IsEmpty(*visible);
}

void DisplayList::ZoomBy(int32_t factor16, const SPOINT* viewPoint) {
    GeomMatrix inverse;
    SRECT visible;
    if (!VisibleArea(&inverse, &visible)) return;
    const int32_t aa = m_antialiasFactor;
    const auto device = [aa](int32_t pixels) { return Coordinate(int64_t{pixels} * aa); };
    zoomRect = visible;
    SPOINT centre{static_cast<int32_t>((int64_t{visible.xmin} + visible.xmax) / 2),
                  static_cast<int32_t>((int64_t{visible.ymin} + visible.ymax) / 2)};
    if (viewPoint != nullptr)
        GeomMatrix::TransformPoint(inverse, {device(viewPoint->x), device(viewPoint->y)}, &centre);
    const auto scaled = [factor16](int64_t size) {
        return static_cast<int32_t>(
            std::clamp<int64_t>((int64_t{factor16} * size + 0x8000) >> 16, 0, SRECT::kEmptyMarker - 1));
    };
    ZoomToRect(scaled(Width(visible)), scaled(Height(visible)), centre);
}

void DisplayList::PanBy(const SPOINT& from, const SPOINT& to) {
    GeomMatrix inverse;
    SRECT visible;
    if (SRECT::IsEmpty(zoomRect) || !VisibleArea(&inverse, &visible)) return;
    const int32_t aa = m_antialiasFactor;
    const auto device = [aa](int32_t pixels) { return Coordinate(int64_t{pixels} * aa); };
    SPOINT a, b;
    GeomMatrix::TransformPoint(inverse, {device(from.x), device(from.y)}, &a);
    GeomMatrix::TransformPoint(inverse, {device(to.x), device(to.y)}, &b);
    int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    const SRECT f = MovieFrame();
    if (!SRECT::IsEmpty(f)) {
        dx = std::clamp<int64_t>(dx, std::min<int64_t>(0, int64_t{f.xmin} - visible.xmin),
                                 std::max<int64_t>(0, int64_t{f.xmax} - visible.xmax));
        dy = std::clamp<int64_t>(dy, std::min<int64_t>(0, int64_t{f.ymin} - visible.ymin),
                                 std::max<int64_t>(0, int64_t{f.ymax} - visible.ymax));
    }
    if (dx == 0 && dy == 0) return;
    zoomRect = SRECT{Coordinate(visible.xmin + dx), Coordinate(visible.xmax + dx), Coordinate(visible.ymin + dy),
                     Coordinate(visible.ymax + dy)};
    ResizeView(kRedrawNow);
}

void DisplayList::ZoomToRect(int32_t width, int32_t height, const SPOINT& centre) {
    if ((stageMode & kScaleModeMask) == kNoScale) stageMode &= ~kScaleModeMask;
    // Never beyond one twip per view pixel.
    View* view = GetView();
    const SRECT client = ClientRectOf(view);
    const int64_t w = std::max<int64_t>(width, Width(client)), h = std::max<int64_t>(height, Height(client));
    int64_t xmin = centre.x - w / 2, xmax = centre.x + w / 2, ymin = centre.y - h / 2, ymax = centre.y + h / 2;
    const SRECT f = MovieFrame();
    bool empty = false;
    if (!SRECT::IsEmpty(f)) {
        // Inside the movie: shifted in from the left and top first, then from the right and bottom.
        if (xmin < f.xmin) xmax += f.xmin - xmin, xmin = f.xmin;
        if (xmax > f.xmax) xmin -= xmax - f.xmax, xmax = f.xmax;
        if (ymin < f.ymin) ymax += f.ymin - ymin, ymin = f.ymin;
        if (ymax > f.ymax) ymin -= ymax - f.ymax, ymax = f.ymax;
        xmin = std::max<int64_t>(xmin, f.xmin), ymin = std::max<int64_t>(ymin, f.ymin);
        xmax = std::min<int64_t>(xmax, f.xmax), ymax = std::min<int64_t>(ymax, f.ymax);
        // What covers the whole movie is no zoom at all.
        empty = xmin >= xmax || ymin >= ymax || (xmax - xmin >= Width(f) && ymax - ymin >= Height(f));
    }
    if (empty || xmin >= xmax || ymin >= ymax) {
        SRECT::SetEmpty(&zoomRect);
    } else {
        zoomRect = SRECT{Coordinate(xmin), Coordinate(xmax), Coordinate(ymin), Coordinate(ymax)};
    }
    ResizeView(kRedrawLater);
}

void DisplayList::ShowAll() {
    if ((stageMode & kScaleModeMask) == kNoScale) stageMode &= ~kScaleModeMask;
    SRECT::SetEmpty(&zoomRect);
    ResizeView(kRedrawLater);
}

void DisplayList::ShowActualSize() {
    if (stageMode & kActualSizeTopLeft) {
        View* view = GetView();
        const SRECT client = ClientRectOf(view);
        zoomRect = SRECT{0, Coordinate(Width(client) * kTwipsPerPixel), 0, Coordinate(Height(client) * kTwipsPerPixel)};
        if (Width(client) <= 0 || Height(client) <= 0) SRECT::SetEmpty(&zoomRect);
    } else {
        SRECT::SetEmpty(&zoomRect);
        stageMode = (stageMode & ~kScaleModeMask) | kNoScale;
    }
    ResizeView(kRedrawLater);
}

void DisplayList::SetScaleFactor(float factor) {
    if (!(factor > 0.0f)) return;
    m_viewScaleFactors.Set(ScaleFactorSet::kContentsScale, factor);
    const bool changed = m_scaleFactors.Get(ScaleFactorSet::kContentsScale) != factor;
    m_scaleFactors.Set(ScaleFactorSet::kContentsScale, factor);
    View* view = GetView();
    if (!changed || view == nullptr) return;
    view->ScaleFactorChanged();
    InvalidateStage();
    ResizeView(kRedrawNow);
}
