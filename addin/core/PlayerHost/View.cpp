#include "core/PlayerHost/View.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GPULock.h"
#include "core/GeomMatrix.h"
#include "core/PlatformFactory.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/HostPlayerServices.h"
#include "core/PlayerHost/ViewFrameSource.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

void Assert(int32_t line) { ReportAssertFailure("View", line); }

// Each forwarder's line in the assertions it logs once the client is gone.
constexpr int32_t kNoClientOnInstall = 406;
constexpr int32_t kNullClient = 407;
constexpr int32_t kNoSurfaceDisplayList = 3045;
constexpr int32_t kLockedOnResize = 3158;
constexpr int32_t kNegativeLockCount = 226;
constexpr int32_t kInvalidNewSurface = 3251;
constexpr int32_t kNoDisplayList = 3473;
constexpr int32_t kNoClientMousePosition = 4419;
constexpr int32_t kStageVideoCountChanged = 4749;
constexpr int32_t kStageVideosWithoutPlayer = 5647;
constexpr int32_t kEmptyListenersOnPress = 6267;
constexpr int32_t kEmptyListenersOnMove = 6287;
constexpr int32_t kEmptyListenersOnRelease = 6307;
constexpr int32_t kListenersLeftOnDestroy = 40;
// From this version a field's soft-keyboard bounds are reported in pixels.
constexpr int32_t kFieldBoundsInPixelsVersion = 11;

SRECT ToPixels(const SRECT& r) { return SRECT{r.xmin / 20, r.xmax / 20, r.ymin / 20, r.ymax / 20}; }
// From this version the pressed button is the script engine's.
constexpr int32_t kScriptButtonVersion = 9;
constexpr int32_t kNoClientFullScreen = 4425;
constexpr int32_t kNoClientSetFullScreen = 4447;
constexpr int32_t kNoClientInteractive = 4478;
constexpr int32_t kNoClientRectInPoints = 4533;
constexpr int32_t kNoClientRect = 4539;

int32_t Width(const SRECT& r) { return r.xmax - r.xmin; }
int32_t Height(const SRECT& r) { return r.ymax - r.ymin; }

}  // namespace

const char* View::RenderModeName(int32_t mode) {
    static const char* const kNames[] = {"auto", "cpu", "gpu", "direct", "windowless", "transparent"};
    return mode >= 0 && mode <= kRenderTransparent ? kNames[mode] : "";
}

View::View(CorePlayer* player, DisplayList* display)
    : m_player(player), m_displayList(display), m_surfaceLock(std::make_unique<TMutex>()),
      m_client(new NullViewClient(this)), m_renderMode(player != nullptr ? player->GetRenderMode() : kRenderAuto) {
    HostPlayerServices::Install();
}

EventListenerList::~EventListenerList() {
    if (!m_listeners.empty()) ReportAssertFailure("EventListenerList", kListenersLeftOnDestroy);
}

void EventListenerList::Add(MouseListener* listener) {
    if (listener != nullptr && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void EventListenerList::Remove(MouseListener* listener) { std::erase(m_listeners, listener); }

View::~View() {
    ReleaseScreenSurface();
    // The layers are reached through the player, which the next step forgets.
    ReleaseStage3Ds();
    m_mouseListeners.reset();
    m_player = nullptr;
    m_displayList = nullptr;
    delete m_client;
    m_client = nullptr;
}

bool View::NoClient(int32_t line) {
    if (m_client != nullptr) return false;
    Assert(line);
    return true;
}

void View::SetClient(ViewClient* client) {
    if (m_client == nullptr) Assert(kNoClientOnInstall);
    if (client == nullptr) {
        Assert(kNullClient);
        return;
    }
    if (client == m_client) return;
    delete m_client;
    m_client = client;
}

void View::GetClientRect(SRECT* out) {
    if (!NoClient(kNoClientRect)) m_client->GetClientRect(out);
}

void View::GetClientRectInPoints(SRECT* out) {
    if (!NoClient(kNoClientRectInPoints)) m_client->GetClientRectInPoints(out);
}

bool View::IsFullScreen() { return !NoClient(kNoClientFullScreen) && m_client->IsFullScreen(); }

bool View::IsFullScreenInteractive() { return !NoClient(kNoClientInteractive) && m_client->IsFullScreenInteractive(); }

void View::UpdateMousePosition() {
    if (!NoClient(kNoClientMousePosition)) m_client->UpdateMousePosition();
}

bool View::SetFullScreen(bool on, bool interactive) {
    // The compact palette window never goes full screen.
    if (on && CoreGlobals::Instance() != nullptr && CoreGlobals::Instance()->paletteMode.load()) return false;
    const bool changing = m_fullScreenChanging;
    m_fullScreenChanging = true;
    if (on) {
        if (m_displayList != nullptr && s_stage.contentsScale != nullptr) {
            m_savedContentsScale = s_stage.contentsScale(m_displayList);
            m_contentsScaleSaved = true;
        }
    } else if (m_contentsScaleSaved) {
        m_contentsScaleSaved = false;
        if (m_displayList != nullptr && s_stage.setContentsScale != nullptr)
            s_stage.setContentsScale(m_displayList, m_savedContentsScale);
    }
    if (m_client == nullptr) {
        Assert(kNoClientSetFullScreen);
        m_fullScreenChanging = changing;
        return false;
    }
    const bool result = m_client->SetFullScreen(on, interactive);
    m_fullScreenChanging = changing;
    return result;
}

void View::OnFullScreen(bool fullScreen, bool interactive) {
    if (m_player != nullptr) m_player->DispatchFullScreenChange(fullScreen, interactive);
}

bool View::MouseLockPossible() {
    if (!IsFullScreen()) return false;
    return m_player == nullptr || m_player->framePauseCount <= 0;
}

bool View::SetMouseLock(bool on) {
    const bool effective = on && MouseLockPossible();
    const bool changed = effective != m_mouseLock;
    m_mouseLock = effective;
    if (changed) {
        // The client grabs or frees the pointer from the new state; the cursor follows it.
        if (m_client != nullptr) m_client->ReleaseMouse();
        if (m_player != nullptr && s_input.cursor != nullptr) s_input.cursor(m_player);
    }
    return effective;
}

bool View::IsMouseLocked() {
    if (MouseLockPossible()) return m_mouseLock;
    SetMouseLock(false);
    return false;
}

bool View::IsCursorVisible() {
    if (MouseLockPossible() && m_mouseLock) return false;
    SetMouseLock(false);
    return true;
}

// --- the redraw -------------------------------------------------------------------------------

SRECT View::ViewportToPixels(const double viewport[4], bool enabled) {
    GeomMatrix stage;
    GeomMatrix::SetIdentity(&stage, nullptr);
    if (m_displayList != nullptr && s_stage.stageMatrix != nullptr) s_stage.stageMatrix(m_displayList, &stage);
    return ViewportToPixels(stage, viewport, enabled);
}

SRECT View::ViewportToPixels(const GeomMatrix& stage, const double viewport[4], bool enabled) {
    const double left = viewport[0], top = viewport[1], right = viewport[2], bottom = viewport[3];
    SRECT out{0, 0, 0, 0};
    if (!enabled || !(right - left > 0) || !(bottom - top > 0)) return out;
    // The matrix maps twips; the viewport is in pixels.
    const double a = stage.GetA() * 20, b = stage.GetB() * 20, c = stage.GetC() * 20, d = stage.GetD() * 20;
    const double xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = a * xs[i] + c * ys[i] + stage.tx, y = b * xs[i] + d * ys[i] + stage.ty;
        xmin = i == 0 ? x : std::min(xmin, x), xmax = i == 0 ? x : std::max(xmax, x);
        ymin = i == 0 ? y : std::min(ymin, y), ymax = i == 0 ? y : std::max(ymax, y);
    }
    if (xmin == xmax && ymin == ymax) return SRECT{};
    // Edges far off the window are held inside the rectangle's range rather than converted
    // beyond what an int holds.
    const auto edge = [](double v) {
        return static_cast<int32_t>(
            std::clamp(std::nearbyint(v), double{-SRECT::kEmptyMarker}, double{SRECT::kEmptyMarker - 1}));
    };
    out.xmin = edge(xmin), out.xmax = edge(xmax), out.ymin = edge(ymin), out.ymax = edge(ymax);
    return out;
}

SRECT View::ScaleToDevice(const SRECT& windowRect, int32_t antialiasFactor) {
    SRECT empty;
    if (SRECT::IsEmpty(windowRect)) return empty;
    // The products are taken in 64 bits: a plane far off the stage is no plane, not a wrapped one.
    const auto scaled = [antialiasFactor](int32_t v, int32_t* out) {
        const int64_t p = int64_t{v} * antialiasFactor;
        if (p < INT32_MIN || p > INT32_MAX) return false;
        *out = static_cast<int32_t>(p);
        return true;
    };
    SRECT r;
    if (!scaled(windowRect.xmin, &r.xmin) || !scaled(windowRect.xmax, &r.xmax) || !scaled(windowRect.ymin, &r.ymin) ||
        !scaled(windowRect.ymax, &r.ymax))
        return empty;
    if (r.xmin > r.xmax || r.ymin > r.ymax || r.xmin == SRECT::kEmptyMarker) return empty;
    return r;
}

namespace {

bool SoftwareStageVideoForced() { return View::s_softwareStageVideo.load(); }

}  // namespace

int32_t View::GetStageVideoCount() {
    const bool forced = SoftwareStageVideoForced();
    const int32_t hardware = m_client->HasStageVideoHost() ? std::max(m_client->StageVideoPlaneCount(), 0) : 0;
    if (hardware > 0 && !forced) return hardware;
    // Planes no back-end draws would leave content that chose them showing nothing.
    if (!m_client->DrawsSoftwareStageVideo()) return 0;
    const int32_t version = m_player != nullptr ? m_player->GetCurrentDwzVersion() : 0;
    return forced || version >= kSoftwareStageVideoVersion ? kStageVideoPlanes : 0;
}

int32_t View::StageVideoVersionNeeded() {
    if (GetStageVideoCount() > 0 || !m_client->DrawsSoftwareStageVideo()) return 0;
    return kSoftwareStageVideoVersion;
}

StageVideoSurface* View::StageVideoPlaneSurface(int32_t plane) {
    if (plane < 0) return nullptr;
    if (HardwareStageVideo()) return m_client->StageVideoPlaneSurface(plane);
    return plane < GetStageVideoCount() ? m_client->SoftwareStageVideoPlane(plane) : nullptr;
}

void View::InvalidateStageVideos(bool whole) {
    m_stageVideoLayoutDirty = true;
    if (whole && m_displayList != nullptr && s_stage.invalidateStage != nullptr) s_stage.invalidateStage(m_displayList);
    m_client->MarkStageVideoLayoutDirty();
}

SRECT View::ViewportToWindow(const double viewport[4], bool enabled) {
    const SRECT device = ViewportToPixels(viewport, enabled);
    const int32_t factor = m_displayList != nullptr && s_stage.antialiasFactor != nullptr
                               ? std::max(s_stage.antialiasFactor(m_displayList), 1)
                               : 1;
    if (factor == 1 || SRECT::IsEmpty(device)) return device;
    const auto down = [factor](int32_t v) {
        return static_cast<int32_t>(std::nearbyint(static_cast<double>(v) / factor));
    };
    return SRECT{down(device.xmin), down(device.xmax), down(device.ymin), down(device.ymax)};
}

StageObject* View::StageVideoStage() const {
    const ViewStageVideoHooks& h = s_stageVideo;
    if (h.length == nullptr || h.at == nullptr || h.create == nullptr || h.destroyAll == nullptr ||
        h.describe == nullptr)
        return nullptr;
    if (m_stageVideoStage != nullptr) return m_stageVideoStage;
    return m_player != nullptr && h.stageOf != nullptr ? h.stageOf(m_player) : nullptr;
}

bool View::HardwareStageVideo() {
    return !SoftwareStageVideoForced() && m_client->HasStageVideoHost() && m_client->StageVideoPlaneCount() > 0;
}

bool View::SyncStageVideoList() {
    StageObject* stage = StageVideoStage();
    if (stage == nullptr) return false;
    // The compositor decides how many planes there are: it is made first.
    if (m_screenSurface == nullptr) {
        m_creatingSurfaceForStageVideo = true;
        UpdateBuffer(false);
    }
    const int32_t n = GetStageVideoCount();
    if (n != m_stageVideoCount) {
        if (n != 0 && m_stageVideoCount != 0) Assert(kStageVideoCountChanged);
        DestroyStageVideos();
        m_stageVideoCount = n;
        m_stageVideoLayoutDirty = true;
        for (int32_t i = 0; i < n; ++i)
            if (s_stageVideo.create(stage, i) == nullptr) break;
    }
    m_creatingSurfaceForStageVideo = false;
    return n != 0;
}

void View::DestroyStageVideos() {
    if (StageObject* stage = StageVideoStage()) {
        // Each node leaves its plane while the list still finds it.
        for (int32_t i = 0; i < m_stageVideoCount; ++i)
            if (StageVideoObject* node = s_stageVideo.at(stage, i)) DetachStageVideoPlane(node);
        s_stageVideo.destroyAll(stage);
    }
    m_stageVideoCount = 0;
}

StageVideoObject* View::GetStageVideoAt(int32_t index) {
    StageObject* stage = StageVideoStage();
    if (stage == nullptr || index < 0 || index >= m_stageVideoCount) return nullptr;
    return s_stageVideo.at(stage, index);
}

StageVideoObject* View::FindStageVideoByFlipChain(const StageVideoSurface* chain) {
    if (chain == nullptr) return nullptr;
    for (int32_t i = 0; i < m_stageVideoCount; ++i) {
        StageVideoObject* node = GetStageVideoAt(i);
        if (node == nullptr) continue;
        ViewStageVideoPlane plane;
        s_stageVideo.describe(node, &plane);
        if (plane.surface == chain) return node;
    }
    return nullptr;
}

bool View::SetCompositorPlane(int32_t index, StageVideoSurface* chain) {
    GPUCompositor* surface = m_screenSurface.get();
    return surface != nullptr && surface->SetVideoPlane(index, chain);
}

void View::DetachStageVideoPlane(StageVideoObject* node) {
    if (node == nullptr) return;
    bool listed = false;
    for (int32_t i = 0; i < m_stageVideoCount && !listed; ++i) listed = GetStageVideoAt(i) == node;
    if (!listed) return;
    // The slot the layout put the node in, which depth may have moved away from its list index.
    for (int32_t slot = 0; slot < kStageVideoPlanes; ++slot) {
        if (m_stageVideoSlots[slot] != node) continue;
        SetCompositorPlane(slot, nullptr);
        m_stageVideoSlots[slot] = nullptr;
        SRECT::SetEmpty(&m_stageVideoRects[slot]);
    }
    std::erase_if(m_stageVideoLayout, [node](const ViewStageVideoPlane& plane) { return plane.node == node; });
}

BaseFlipChain* View::CreateFlipChain() {
    m_surfaceLock->Take();
    BaseFlipChain* chain = nullptr;
    if (HardwareStageVideo() && m_screenSurface != nullptr)
        chain = static_cast<BaseFlipChain*>(m_screenSurface->CreateStageVideo());
    if (chain == nullptr && !HardwareStageVideo()) chain = m_client->CreateSoftwareFlipChain();
    m_surfaceLock->GiveBack();
    return chain;
}

template <typename Make>
void* View::FromCompositor(Make make) {
    m_surfaceLock->Take();
    void* made = m_screenSurface != nullptr ? make(m_screenSurface.get()) : nullptr;
    m_surfaceLock->GiveBack();
    return made;
}

void* View::CreateStreamDecoder(int32_t codec, bool hardware) {
    if (SoftwareStageVideoForced()) return nullptr;
    return FromCompositor([&](GPUCompositor* c) { return c->CreateStreamDecoder(codec, hardware); });
}

void* View::CreateVideoDecoder(int32_t codec, bool hardware) {
    if (SoftwareStageVideoForced() && hardware) return nullptr;
    void* decoder = FromCompositor([&](GPUCompositor* c) { return c->CreateVideoDecoder(codec, hardware); });
    if (decoder == nullptr && !hardware) decoder = m_client->CreateHardwareVideoDecoder(codec);
    return decoder;
}

void* View::CreateStreamVideoComponent(int32_t codec) {
    if (SoftwareStageVideoForced()) return nullptr;
    return FromCompositor([&](GPUCompositor* c) { return c->CreateStreamVideoComponent(codec); });
}

namespace {

// A plane's window rectangle as {left, right, top, bottom}, zero without an area; whether it has one.
bool PlaneWindowRect(const SRECT& r, int32_t out[4]) {
    const bool area = !SRECT::IsEmpty(r) && r.xmax > r.xmin && r.ymax > r.ymin;
    out[0] = area ? r.xmin : 0, out[1] = area ? r.xmax : 0, out[2] = area ? r.ymin : 0, out[3] = area ? r.ymax : 0;
    return area;
}

}  // namespace

void View::UpdateStageVideos() {
    if (m_stageVideoLayoutDirty) LayOutStageVideos();
    if (m_player == nullptr || m_displayList == nullptr) Assert(kStageVideosWithoutPlayer);
}

void View::LayOutStageVideos() {
    // Without a script host nothing places planes: rectangles set directly stay.
    if (StageVideoStage() == nullptr) return;
    m_stageVideoLayoutDirty = false;
    const zvm::TelemetrySpan span(m_player != nullptr ? m_player->telemetry : nullptr, ".rend.stagevideo");
    // Where the planes were is drawn again too.
    AddStageVideoRects();
    for (SRECT& rect : m_stageVideoRects) SRECT::SetEmpty(&rect);
    m_stageVideoLayout.clear();
    const bool listed = SyncStageVideoList();
    const bool hardware = HardwareStageVideo();
    // Clearing a plane is asked of the compositor whatever the planes are now: it may still show
    // chains from when it had planes.
    if (!listed) {
        for (int32_t i = 0; i < std::min(m_stageVideoPlanesInUse, kStageVideoPlanes); ++i) {
            m_stageVideoSlots[i] = nullptr;
            SetCompositorPlane(i, nullptr);
        }
        m_stageVideoPlanesInUse = 0;
        return;
    }
    for (int32_t i = 0; i < m_stageVideoCount; ++i) {
        StageVideoObject* node = GetStageVideoAt(i);
        if (node == nullptr) continue;
        ViewStageVideoPlane plane;
        s_stageVideo.describe(node, &plane);
        plane.node = node;
        plane.windowRect = ViewportToWindow(plane.viewport, plane.enabled);
        if (s_stageVideo.layoutStream != nullptr) {
            int32_t windowRect[4];
            PlaneWindowRect(plane.windowRect, windowRect);
            s_stageVideo.layoutStream(node, windowRect);
        }
        if (plane.surface == nullptr || !plane.enabled) continue;
        // Only the chain the View has for the plane now is laid out: a compositor that went took
        // its chains with it, and a node may still name one.
        if (StageVideoPlaneSurface(plane.plane) != plane.surface) continue;
        m_stageVideoLayout.push_back(plane);
    }
    std::stable_sort(m_stageVideoLayout.begin(), m_stageVideoLayout.end(),
                     [](const ViewStageVideoPlane& a, const ViewStageVideoPlane& b) { return a.depth < b.depth; });
    int32_t n = 0;
    for (const ViewStageVideoPlane& plane : m_stageVideoLayout) {
        StageVideoSurface* chain = plane.surface;
        int32_t windowRect[4];
        // The compositor draws the picture where the plane lies in the window, panned and zoomed.
        const SRECT& r = plane.windowRect;
        const bool area = PlaneWindowRect(r, windowRect);
        if (s_stageVideo.placeChain != nullptr) s_stageVideo.placeChain(chain, windowRect, plane.pan, plane.zoom, n);
        // Software planes are drawn by the client beneath the stage, not by the compositor.
        const bool accepted = !hardware || SetCompositorPlane(n, chain);
        if (n < kStageVideoPlanes && accepted) {
            m_stageVideoSlots[n] = plane.node;
            if (area) m_stageVideoRects[n] = r;
        }
        ++n;
    }
    for (int32_t i = n; i < m_stageVideoCount; ++i) {
        if (i < kStageVideoPlanes) m_stageVideoSlots[i] = nullptr;
        SetCompositorPlane(i, nullptr);
    }
    m_stageVideoPlanesInUse = m_stageVideoCount;
}

void View::SetStageVideoPlaneRect(int32_t plane, const SRECT* windowRect) {
    if (plane < 0 || plane >= kStageVideoPlanes) return;
    if (windowRect != nullptr)
        m_stageVideoRects[plane] = *windowRect;
    else
        SRECT::SetEmpty(&m_stageVideoRects[plane]);
}

void View::AddStageVideoRects() {
    if (m_displayList == nullptr || s_stage.invalidateRect == nullptr) return;
    for (const SRECT& plane : m_stageVideoRects) {
        if (SRECT::IsEmpty(plane)) continue;
        const int32_t aa = s_stage.antialiasFactor != nullptr ? s_stage.antialiasFactor(m_displayList) : 1;
        const SRECT device = ScaleToDevice(plane, aa);
        if (!SRECT::IsEmpty(device)) s_stage.invalidateRect(m_displayList, device);
    }
}

void View::UpdateScreen() {
    GPUCompositor* surface = m_screenSurface.get();
    if (surface != nullptr && surface->IsFlushPending()) {
        // The planes take their places in the same frame the compositor flushes.
        GPULockHolder gpu(surface->GetGPULock(), kGpuFlush);
        UpdateStageVideos();
        surface->Flush();
    }
    if (m_client->DefersScreenUpdate()) {
        m_client->UpdateScreen();
        return;
    }
    if (m_displayList == nullptr) {
        Assert(kNoDisplayList);
        return;
    }
    surface = m_screenSurface.get();
    if (surface != nullptr && surface->IsFramePending()) surface->BeginFrame();
    UpdateStageVideos();
    AddStageVideoRects();
    if (m_renderer != nullptr) m_renderer->PrepareDirtyRegion();
    SRECT rects[4];
    int32_t count =
        s_stage.getDirtyRects != nullptr ? std::clamp(s_stage.getDirtyRects(m_displayList, rects), 0, 4) : 0;
    // The first picture is the whole stage, also when its frame changed nothing on it (a frame of
    // background alone has no dirty rectangle): nothing has been shown yet.
    if (count == 0 && m_screenSurface == nullptr) {
        m_client->GetClientRect(&rects[0]);
        count = SRECT::IsEmpty(rects[0]) ? 0 : 1;
    }
    if (count > 0) {
        m_client->BeginScreenUpdate();
        if (m_screenSurface != nullptr && !m_screenSurface->IsContentPreserved() && s_stage.invalidateStage != nullptr)
            s_stage.invalidateStage(m_displayList);
        bool drawn = false;
        for (int32_t i = 0; i < count; ++i) drawn = DrawDirtyRect(&rects[i], false) || drawn;
        if (drawn && m_screenSurface != nullptr) PresentScreenSurface();
        if (s_stage.resetDirtyRects != nullptr) s_stage.resetDirtyRects(m_displayList);
        if (drawn) NotifyFrameShown();
        return;
    }
    if (m_screenSurface != nullptr && m_screenSurface->IsFramePending()) {
        UpdateBuffer(false);
        if (m_screenSurface != nullptr) PresentScreenSurface();
        NotifyFrameShown();
    }
}

double View::FramePresentationTime() {
    if (!m_frameShown || m_player == nullptr) return 0;
    return static_cast<double>(m_player->GetTime() - m_firstFrameTime) / 1000.0;
}

void View::NotifyFrameShown() {
    if (m_player == nullptr || m_screenSurface == nullptr) return;
    const int32_t now = m_player->GetTime();
    if (!m_frameShown) {
        m_frameShown = true;
        m_firstFrameTime = now;
    }
    if (!m_player->HasFrameCaptureListeners()) return;
    ViewFrameSource source(this, static_cast<double>(now - m_firstFrameTime) / 1000.0);
    m_player->NotifyFrameCaptureListeners(&source);
}

bool View::UpdateBuffer(bool redrawAll) {
    if (!m_bufferUpdatesAllowed) {
        PlayerTrace("View::UpdateBuffer() is not allowed to run!\n");
        return false;
    }
    if (m_player == nullptr || m_player->shutDown() || m_player->tornDown) return false;
    SRECT client{0, 0, 0, 0};
    m_client->GetClientScreenRect(&client);
    const int32_t w = Width(client);
    const int32_t h = Height(client);
    if (m_screenSurface != nullptr) {
        Canvas* canvas = m_screenSurface->GetStageBuffer();
        if (canvas == nullptr || !canvas->HasBits()) {
            ReleaseScreenSurface();
        } else {
            if (w < 1 || h < 1) return false;
            const DisplaySize size{w, h};
            if (m_screenSurface->NeedsResize(size, size)) {
                if (canvas->LockCount() < 0) ReportAssertFailure("Canvas", kNegativeLockCount);
                if (canvas->LockCount() != 0) Assert(kLockedOnResize);
                const zvm::TelemetrySpan span(m_player->telemetry, ".rend.display.resize");
                if (m_screenSurface->Resize(size, size)) {
                    m_screenSurface->SetUpdateFlags(false, false);
                    m_screenSurface->ResetDrawingState();
                    if (m_displayList != nullptr) {
                        if (s_stage.invalidateStage != nullptr) s_stage.invalidateStage(m_displayList);
                        if (s_stage.resizeView != nullptr) s_stage.resizeView(m_displayList);
                    }
                    m_stageVideoLayoutDirty = true;
                } else {
                    ReleaseScreenSurface();
                }
            }
        }
    }
    if (m_screenSurface == nullptr) {
        const zvm::TelemetrySpan span(m_player != nullptr ? m_player->telemetry : nullptr, ".rend.display.create");
        GPUCompositor* created = CreateScreenSurface(client);
        if (created == nullptr) return false;
        Canvas* canvas = created->GetStageBuffer();
        if (canvas == nullptr || !canvas->HasBits()) {
            Assert(kInvalidNewSurface);
            delete created;
            ReleaseScreenSurface();
            return false;
        }
        AttachScreenSurface(created);
    }
    if (!m_client->CanUpdateBuffer()) return false;
    if (redrawAll && m_renderer != nullptr) {
        m_client->IsFullScreen();
        m_renderer->Render(m_screenSurface.get());
    }
    return m_client->BufferUpdated();
}

void View::UpdateStage3DOverlays() {
    if (m_screenSurface == nullptr || s_stage3D.updateOverlays == nullptr) return;
    s_stage3D.updateOverlays(m_player);
}

void View::LoseStage3DContexts() {
    if (m_player != nullptr && s_stage3D.loseContexts != nullptr) s_stage3D.loseContexts(m_player, true);
}

void View::ReleaseStage3Ds() {
    if (m_player != nullptr && s_stage3D.loseContexts != nullptr) s_stage3D.loseContexts(m_player, false);
}

GPUCompositor* View::CreateScreenSurface(const SRECT& clientRect) {
    const int32_t w = Width(clientRect);
    const int32_t h = Height(clientRect);
    if (w == 0 || h == 0) return nullptr;
    const int32_t mode = m_renderMode == kRenderGpu ? kRenderDirect : m_renderMode;
    const bool fullScreen = m_client->IsFullScreen();
    const CoreGlobals* globals =
        m_player != nullptr && m_player->globals() != nullptr ? m_player->globals() : CoreGlobals::Instance();
    const bool safeFullScreen =
        m_player != nullptr && m_player->privacySafeFullScreen && m_player->privacySafeFullScreen();
    m_hardwareFullScreenScaling =
        (globals == nullptr || !globals->settings().disableHardwareAcceleration) && !safeFullScreen;
    // The screen's size is the window's on this platform: a full-screen window covers its screen.
    const DisplaySize window{w, h};
    const DisplaySize screen{w, h};
    const bool tryScaled = (fullScreen || mode == kRenderDirect) && m_hardwareFullScreenScaling;
    GPUCompositor* surface = nullptr;
    if (tryScaled) surface = m_client->CreateDisplayContext(kSurfaceHardwareScaled, mode, window, screen);
    if (surface == nullptr) surface = m_client->CreateDisplayContext(kSurfacePlain, mode, window, screen);
    if (surface != nullptr && m_player != nullptr && m_player->telemetry != nullptr && m_player->telemetry->active)
        m_player->telemetry->WriteStringMetric(".rend.display.mode", fullScreen ? "fullscreen" : RenderModeName(mode));
    return surface;
}

void View::AttachScreenSurface(GPUCompositor* surface) {
    m_surfaceLock->Take();
    m_screenSurface.reset(surface);
    m_surfaceLock->GiveBack();
    if (m_displayList == nullptr) {
        Assert(kNoSurfaceDisplayList);
        return;
    }
    if (s_stage.invalidateStage != nullptr) s_stage.invalidateStage(m_displayList);
    if (s_stage.resizeView != nullptr) s_stage.resizeView(m_displayList);
    m_stageVideoLayoutDirty = true;
    // Whether planes can be had may have changed with the surface.
    DispatchStageVideoAvailability();
}

void View::DispatchStageVideoAvailability() {
    if (s_stageVideo.dispatchAvailability == nullptr) return;
    if (StageObject* stage = StageVideoStage()) s_stageVideo.dispatchAvailability(stage);
}

void View::ReleaseScreenSurface() {
    if (m_screenSurface == nullptr) return;
    std::unique_lock<std::recursive_mutex> playerLock;
    if (m_player != nullptr) playerLock = std::unique_lock<std::recursive_mutex>(m_player->PlayerLock());
    // The Stage3D back-ends draw for this surface: they go with it.
    LoseStage3DContexts();
    m_surfaceLock->Take();
    std::unique_ptr<GPUCompositor> old = std::move(m_screenSurface);
    if (m_displayList != nullptr && s_stage.invalidateStage != nullptr) s_stage.invalidateStage(m_displayList);
    // The compositor's planes go with it.
    m_stageVideoLayout.clear();
    m_stageVideoLayoutDirty = true;
    m_surfaceLock->GiveBack();
    old.reset();
}

bool View::DrawDirtyRect(const SRECT* rect, bool present) {
    if (m_player == nullptr) return false;
    // Sounds that wait for their start begin before the frame that goes with them is drawn.
    CoreGlobals* globals = Globals();
    if (CoreSoundMix* mix = globals != nullptr ? globals->ExistingSoundMix() : nullptr;
        mix != nullptr && CoreGlobals::s_hooks.serviceChannels != nullptr)
        CoreGlobals::s_hooks.serviceChannels(mix, m_player);
    // Another thread inside the player: skip this frame rather than wait for it.
    std::unique_lock<std::recursive_mutex> playerLock(m_player->PlayerLock(), std::try_to_lock);
    if (!playerLock.owns_lock()) return false;
    if (present && m_screenSurface != nullptr && !m_screenSurface->IsContentPreserved() && m_displayList != nullptr &&
        s_stage.invalidateStage != nullptr)
        s_stage.invalidateStage(m_displayList);
    bool result = false;
    if (UpdateBuffer(true) && m_screenSurface != nullptr) {
        Canvas* canvas = m_screenSurface->GetStageBuffer();
        SRECT r{0, canvas->CanvasWidth(), 0, canvas->CanvasHeight()};
        bool draw = true;
        if (rect != nullptr) {
            if (SRECT::IsEmpty(*rect)) {
                draw = false;
            } else {
                r = SRECT{std::max(rect->xmin, 0), std::min(rect->xmax, canvas->CanvasWidth()), std::max(rect->ymin, 0),
                          std::min(rect->ymax, canvas->CanvasHeight())};
                draw = r.xmin < r.xmax && r.ymin < r.ymax;
            }
        }
        if (draw) {
            m_screenSurface->InvalidateRect(r.xmin, r.ymin, Width(r), Height(r));
            result = true;
        }
    } else {
        SRECT area{0, 0, 0, 0};
        m_client->GetClientRect(&area);
        m_client->InvalidateWithoutSurface(area);
        result = true;
    }
    if (present) PresentScreenSurface();
    return result;
}

void View::PresentScreenSurface() {
    GPUCompositor* surface = m_screenSurface.get();
    if (surface == nullptr) return;
    Canvas* canvas = surface->GetStageBuffer();
    if (canvas == nullptr || !canvas->HasBits()) return;
    if (surface->IsFlushPending()) {
        // The compositor draws its planes and the stage and swaps under the lock.
        GPULockHolder gpu(surface->GetGPULock(), kGpuPresent);
        UpdateStageVideos();
        surface->PrepareFrame();
        surface->UpdateScreen();
    }
}

void View::InvalidateDirtyRects() {
    if (m_client == nullptr) return;
    if (m_screenSurface != nullptr && m_screenSurface->IsFramePending() && m_client->DefersScreenUpdate())
        m_screenSurface->BeginFrame();
    if (m_displayList == nullptr) return;
    AddStageVideoRects();
    if (m_renderer != nullptr) m_renderer->PrepareDirtyRegion();
    SRECT rects[4];
    const int32_t count =
        s_stage.getDirtyRects != nullptr ? std::clamp(s_stage.getDirtyRects(m_displayList, rects), 0, 4) : 0;
    for (int32_t i = 0; i < count; ++i) m_client->InvalidateRect(rects[i]);
    if (s_stage.resetDirtyRects != nullptr) s_stage.resetDirtyRects(m_displayList);
}

Canvas* View::CreateCanvas(int32_t width, int32_t height, int32_t pixelFormat, uint32_t flags) {
    if (m_screenSurface != nullptr)
        return m_screenSurface->CreateOffscreenCanvas(width, height, static_cast<uint32_t>(pixelFormat), flags);
    if (flags & kCanvasFromClient) return m_client->CreateCanvas(width, height, pixelFormat, flags);
    return nullptr;
}

// --- mouse input ------------------------------------------------------------------------------

SPOINT View::WindowToStage(int32_t x, int32_t y) {
    if (m_displayList == nullptr || s_stage.windowToStage == nullptr) return SPOINT{x, y};
    return s_stage.windowToStage(m_displayList, SPOINT{x, y});
}

void View::AddMouseListener(MouseListener* listener) {
    if (m_mouseListeners == nullptr) m_mouseListeners = std::make_unique<EventListenerList>();
    m_mouseListeners->Add(listener);
}

void View::RemoveMouseListener(MouseListener* listener) {
    if (m_mouseListeners != nullptr) m_mouseListeners->Remove(listener);
}

bool View::OfferToListeners(MouseOffer offer, int32_t x, int32_t y, int32_t emptyLine) {
    if (m_mouseListeners == nullptr) return false;
    if (m_mouseListeners->Empty()) {
        Assert(emptyLine);
        return false;
    }
    // A listener may remove itself (or another) while it handles the event.
    const std::vector<MouseListener*> listeners = m_mouseListeners->Listeners();
    for (MouseListener* listener : listeners) {
        const bool taken = offer == MouseOffer::kPress  ? listener->OnPress(this, x, y)
                           : offer == MouseOffer::kMove ? listener->OnMove(this, x, y)
                                                        : listener->OnRelease(this, x, y);
        if (taken) return true;
    }
    return false;
}

bool View::ReleasesBlocked() const { return m_platformWindow != nullptr && !m_platformWindow->releaseEnabled; }

SPOINT View::LockedPoint(int32_t x, int32_t y) {
    // Asking also drops a lock that is no longer possible.
    return IsMouseLocked() ? SPOINT{0, 0} : WindowToStage(x, y);
}

bool View::Pointer(int32_t kind, int32_t x, int32_t y, int32_t clickCount, const char* span, bool locked) {
    if (m_player == nullptr || m_displayList == nullptr || s_input.pointer == nullptr) return false;
    const zvm::TelemetrySpan timed(m_player->telemetry, span);
    const SPOINT stage = locked ? LockedPoint(x, y) : WindowToStage(x, y);
    return s_input.pointer(m_player, kind, stage.x, stage.y, clickCount);
}

CoreGlobals* View::Globals() const {
    return m_player != nullptr && m_player->globals() != nullptr ? m_player->globals() : CoreGlobals::Instance();
}

bool View::OnMouseDown(int32_t x, int32_t y, int32_t clickCount) {
    if (OfferToListeners(MouseOffer::kPress, x, y, kEmptyListenersOnPress)) return false;
    m_client->CaptureMouse();
    const bool heard = Pointer(CorePlayer::kMouseDown, x, y, clickCount, ".player.mouse.down", true);
    if (CoreGlobals* globals = Globals(); globals != nullptr && m_player != nullptr) globals->buttonHeld.store(true);
    if (m_player == nullptr || m_displayList == nullptr || s_stage.mayPan == nullptr || !s_stage.mayPan(m_displayList))
        return heard;
    // A button being pressed, or a text selection begun, keeps the press for itself.
    SObject* button = m_player->GetCurrentDwzVersion() < kScriptButtonVersion ? m_player->legacyPressedObject
                                                                              : m_player->trackedButton;
    if (button == nullptr) {
        m_panning = true;
        m_panStart = SPOINT{x, y};
    }
    return heard;
}

bool View::OnMouseUp(int32_t x, int32_t y, int32_t clickCount) {
    m_client->ReleaseMouse();
    if (OfferToListeners(MouseOffer::kRelease, x, y, kEmptyListenersOnRelease)) return false;
    // The flag covers the whole release, also one the window holds back.
    struct InRelease {
        CorePlayer* player;
        explicit InRelease(CorePlayer* p) : player(p) {
            if (player != nullptr) player->inRelease = true;
        }
        ~InRelease() {
            if (player != nullptr) player->inRelease = false;
        }
    } inRelease(m_player);
    if (ReleasesBlocked()) return false;
    m_panning = false;
    const bool heard = Pointer(CorePlayer::kMouseUp, x, y, clickCount, ".player.mouse.up", true);
    if (m_player != nullptr && m_displayList != nullptr) SoftKeyboardAfterRelease(LockedPoint(x, y));
    if (CoreGlobals* globals = Globals()) globals->buttonHeld.store(false);
    return heard;
}

void View::HideSoftKeyboard() {
    m_client->HideSoftKeyboard();
    if (m_player != nullptr) m_player->softKeyboardRequested = false;
}

void View::SoftKeyboardAfterRelease(const SPOINT& point) {
    if (s_input.releaseTargets == nullptr) return;
    ViewReleaseTargets at;
    s_input.releaseTargets(m_player, point.x, point.y, &at);
    if (at.fieldTookRelease) {
        if (at.focusedField != nullptr) UpdateSoftKeyboardArea(at.focusedField);
        return;
    }
    if (!m_client->SupportsSoftKeyboard()) return;
    bool shown = false;
    if (at.focusedField == nullptr) {
        if (at.scriptFocus == nullptr || !at.focusWantsKeyboard) {
            HideSoftKeyboard();
            return;
        }
        if (at.released == at.scriptFocus) {
            shown = m_client->RequestSoftKeyboard(true, at.released);
            if (shown && s_input.objectKeyboardArea != nullptr) {
                SRECT bounds{0, 0, 0, 0}, interest{0, 0, 0, 0};
                s_input.objectKeyboardArea(m_player, at.released, &bounds, &interest);
                m_player->softKeyboardBounds = ToPixels(bounds);
                m_player->softKeyboardInterest = interest;
            }
        } else if (!at.hostKeepsKeyboard) {
            HideSoftKeyboard();
            return;
        }
    } else if (at.pressedField != nullptr && at.released == at.pressedField) {
        shown = UpdateSoftKeyboardArea(at.pressedField);
    }
    // A keyboard this release brought up stays.
    if (!shown && m_player->softKeyboardRequested) HideSoftKeyboard();
}

bool View::UpdateSoftKeyboardArea(SObject* field) {
    if (m_player == nullptr || field == nullptr || s_input.fieldKeyboardArea == nullptr) return false;
    SRECT bounds{0, 0, 0, 0}, caret{0, 0, 0, 0};
    if (!s_input.fieldKeyboardArea(m_player, field, &bounds, &caret)) return false;
    if (!m_client->RequestSoftKeyboard(true, field)) return false;
    m_player->softKeyboardBounds =
        m_player->GetCurrentDwzVersion() >= kFieldBoundsInPixelsVersion ? ToPixels(bounds) : bounds;
    m_player->softKeyboardInterest = caret;
    return true;
}

// The secondary buttons only reach script: none of them keeps the pointer captured.
bool View::OnRightMouseDown(int32_t x, int32_t y, int32_t clickCount) {
    const bool heard = Pointer(CorePlayer::kRightDown, x, y, clickCount, ".player.mouse.downright", true);
    m_client->ReleaseMouse();
    return heard;
}

bool View::OnRightMouseUp(int32_t x, int32_t y, int32_t clickCount) {
    if (ReleasesBlocked()) {
        m_client->ReleaseMouse();
        return false;
    }
    const bool heard = Pointer(CorePlayer::kRightUp, x, y, clickCount, ".player.mouse.upright", true);
    m_client->ReleaseMouse();
    return heard;
}

bool View::OnMiddleMouseDown(int32_t x, int32_t y, int32_t clickCount) {
    const bool heard = Pointer(CorePlayer::kMiddleDown, x, y, clickCount, ".player.mouse.downmiddle");
    m_client->ReleaseMouse();
    return heard;
}

bool View::OnMiddleMouseUp(int32_t x, int32_t y, int32_t clickCount) {
    if (ReleasesBlocked()) {
        m_client->ReleaseMouse();
        return false;
    }
    const bool heard = Pointer(CorePlayer::kMiddleUp, x, y, clickCount, ".player.mouse.upmiddle");
    m_client->ReleaseMouse();
    return heard;
}

bool View::OnMouseMove(int32_t x, int32_t y, bool force, bool relative) {
    if (OfferToListeners(MouseOffer::kMove, x, y, kEmptyListenersOnMove)) return false;
    if (relative) {
        // The deltas are the script's movementX and movementY, not a point to map.
        if (m_player == nullptr || s_input.pointer == nullptr || !IsMouseLocked()) return false;
        const zvm::TelemetrySpan timed(m_player->telemetry, ".player.mouse.move");
        return s_input.pointer(m_player, CorePlayer::kMouseLockedMove, x, y, 0);
    }
    if (m_player == nullptr || m_displayList == nullptr || s_input.pointer == nullptr) return false;
    // A report of the point the player already has is no motion (back from outside it is).
    if (m_panning && s_stage.panBy != nullptr) {
        s_stage.panBy(m_displayList, m_panStart, SPOINT{x, y});
        m_panStart = SPOINT{x, y};
    }
    const SPOINT stage = WindowToStage(x, y);
    if (!force && !m_player->mouseOutside && stage.x == m_player->lastMousePoint.x &&
        stage.y == m_player->lastMousePoint.y)
        return false;
    const zvm::TelemetrySpan timed(m_player->telemetry, ".player.mouse.move");
    return s_input.pointer(m_player, CorePlayer::kMouseMove, stage.x, stage.y, 0);
}

bool View::OnMouseWheel(int32_t delta, int32_t x, int32_t y) {
    if (m_player == nullptr || m_displayList == nullptr || s_input.wheel == nullptr) return false;
    const zvm::TelemetrySpan timed(m_player->telemetry, ".player.mouse.wheel");
    const SPOINT stage = LockedPoint(x, y);
    return s_input.wheel(m_player, delta, stage.x, stage.y);
}

void View::OnMouseExit(bool left) {
    m_panning = false;
    if (left && m_player != nullptr && s_input.pointer != nullptr)
        s_input.pointer(m_player, CorePlayer::kMouseGone, m_player->lastMousePoint.x, m_player->lastMousePoint.y, 0);
}

// --- forwarders ---------------------------------------------------------------------------------

bool View::IsIMEEnabled() { return m_client->IsIMEEnabled(); }
void View::EnableIME(bool on) { m_client->EnableIME(on); }
std::string View::GetIMEConversionMode() { return m_client->GetIMEConversionMode(); }
bool View::SetIMEConversionMode(const std::string& mode) { return m_client->SetIMEConversionMode(mode); }
bool View::SetCompositionString(const std::u16string& composition) {
    return m_client->SetCompositionString(composition);
}
bool View::DoConversion() { return m_client->DoConversion(); }
void View::CompositionSelectionChanged(int32_t start, int32_t end) {
    m_client->CompositionSelectionChanged(start, end);
}
void View::EnableLegacyTextInputForMovie() { m_client->EnableLegacyTextInputForMovie(); }
void View::DisableLegacyTextInput() { m_client->DisableLegacyTextInput(); }
bool View::SetLegacyTextInput(bool on) { return m_client->SetLegacyTextInput(on); }
bool View::IsLegacyTextInput() { return m_client->IsLegacyTextInput(); }
void View::NotifyTextFieldFocus(bool focused) { m_client->NotifyTextFieldFocus(focused); }
void View::NotifyTextFieldBounds(SObject* field, const SRECT& bounds) {
    m_client->NotifyTextFieldBounds(field, bounds);
}
bool View::TracksTextFieldBounds(SObject* field) { return m_client->TracksTextFieldBounds(field); }
void View::NotifyTextEditing(bool active) { m_client->NotifyTextEditing(active); }
bool View::RequestSoftKeyboard(bool show, SObject* object) { return m_client->RequestSoftKeyboard(show, object); }
