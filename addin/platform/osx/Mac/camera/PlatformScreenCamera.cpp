#include "platform/osx/Mac/camera/PlatformScreenCamera.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/Settings/SettingsHost.h"
#include "core/camera/CameraFrameBuffer.h"
#include "core/camera/CoreCamera.h"
#include "core/camera/ScreenDataBlockGrid.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"
#include "platform/ThreadWait.h"
#include "platform/osx/Mac/camera/RemoteCommand.h"

namespace {

constexpr const char* kSourceFile = "platform/osx/Mac/camera/PlatformScreenCamera";
constexpr int kAssertMissingBlock = 3930;

constexpr int32_t kThreadKind = 119;
constexpr const char* kThreadName = "ScreenGrabThrd";
// From this many pending areas one bounding box is grabbed instead: sharing the display, or
// windows and applications (whose grabs composite every area window by window).
constexpr size_t kMergeDirtyFrom = 16;
constexpr size_t kMergeDirtyFromWhenMasked = 6;
// Windows and applications are grabbed whole at least this often (ms).
constexpr int64_t kMaskedFullRefreshMs = 3000;
// The grab tells the session the user is active this often, so that the display does not sleep.
constexpr int64_t kActivityPingMs = 10000;
constexpr int32_t kDefaultPeriodMs = 40;
constexpr int32_t kMinSleepMs = 30;

bool Overlaps(int64_t ax0, int64_t ax1, int64_t ay0, int64_t ay1, const desktop::Rect& b) {
    // Edges that touch count as overlap.
    return ax0 <= b.x + b.width && b.x <= ax1 && ay0 <= b.y + b.height && b.y <= ay1;
}

std::mutex g_stageLock;
PlatformScreenCamera::StageReader g_stageReader;

bool ReadStage(const PlatformScreenCamera::StagePixels& visit) {
    std::lock_guard<std::mutex> hold(g_stageLock);
    return g_stageReader && g_stageReader(visit);
}

desktop::Rect Clip(const desktop::Rect& a, const desktop::Rect& to) {
    const int64_t left = std::max(a.x, to.x), top = std::max(a.y, to.y);
    const int64_t right = std::min(a.x + a.width, to.x + to.width), bottom = std::min(a.y + a.height, to.y + to.height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

}  // namespace

std::function<void()> PlatformScreenCamera::s_moveWindowAside;
std::function<void()> PlatformScreenCamera::s_bringMeetingForward;
std::function<bool()> PlatformScreenCamera::s_meetingWindowHidden;

PlatformScreenCamera::PlatformScreenCamera(std::shared_ptr<desktop::IDesktop> desktop)
    : m_desktop(desktop != nullptr ? std::move(desktop) : desktop::IDesktop::system()), m_grabThread(kThreadKind),
      m_share(m_desktop, this) {
    m_kind = kKindScreen;
    const auto displays = m_desktop->activeDisplays();
    if (!displays.empty()) m_display = displays.front().id;
}

PlatformScreenCamera::~PlatformScreenCamera() {
    Unregister();
    m_remote.reset();
    StatusItemRemove(&m_statusItem);
    m_grabThread.Stop(kGrabStopMs);
    PlayerTrace("~PlatformScreenCamera destructor stopped threads\n");
    if (m_blockGrid != nullptr) m_blockGrid->Release();
}

void PlatformScreenCamera::AddCaptureMode(const CaptureMode& request) {
    TMutexLocker hold(&m_mutex);
    CaptureModeList& modes = coreCamera()->modes();
    if (modes.empty()) modes.push_back(request);
}

int32_t PlatformScreenCamera::captureState() const {
    TMutexLocker hold(const_cast<TMutex*>(&m_mutex));
    return m_captureState;
}

void PlatformScreenCamera::SetCaptureTarget(desktop::DisplayId display, std::string name) {
    TMutexLocker hold(&m_mutex);
    m_display = display;
    m_targetName = std::move(name);
    m_windowTarget = false;
    m_targetWindow = DesktopWindowInfo();
}

void PlatformScreenCamera::SetCaptureTarget(const DesktopWindowInfo& item) {
    if (item.isDisplay) {
        SetCaptureTarget(item.displayId, item.name);
        return;
    }
    TMutexLocker hold(&m_mutex);
    m_windowTarget = true;
    m_targetWindow = item;
    m_targetName = item.name;
    // Clipped to the camera's display, which a window keeps.
    m_targetWindow.owner = nullptr;
    m_targetWindow.displayId = m_display;
}

bool PlatformScreenCamera::HasWindowTarget() const {
    TMutexLocker hold(const_cast<TMutex*>(&m_mutex));
    return m_windowTarget;
}

bool PlatformScreenCamera::IsCaptureTargetDisplay() {
    if (HasWindowTarget()) return false;
    const int32_t mode = shareMode();
    return mode == kFullScreen || mode == kSecureFullScreen;
}

bool PlatformScreenCamera::IsCaptureTargetMinimized() {
    desktop::AxRef element;
    {
        TMutexLocker hold(&m_mutex);
        if (!m_windowTarget) return false;
        element = m_targetWindow.element;
    }
    return desktop::axBool(*m_desktop, element, desktop::ax::kMinimized).value_or(false);
}

int32_t PlatformScreenCamera::GetSharedScreenNumber() {
    desktop::DisplayId display = 0;
    std::string name;
    int32_t mode = kFullScreen;
    bool windowTarget = false;
    {
        TMutexLocker hold(&m_mutex);
        display = m_display;
        name = m_targetName;
        mode = m_shareMode;
        windowTarget = m_windowTarget;
    }
    if (!windowTarget && (mode == kFullScreen || mode == kSecureFullScreen)) {
        if (name.empty() || name == "Full Screen" || name == "Main Display") return 1;
        const char last = name.back();
        return last >= '0' && last <= '9' ? last - '0' : 0;
    }
    const std::vector<desktop::DisplayInfo> displays = m_desktop->activeDisplays();
    for (size_t i = 0; i < displays.size() && i < SharingDisplayInfo::kMaxDisplays; ++i)
        if (displays[i].id == display) return static_cast<int32_t>(i) + 1;
    return 1;
}

desktop::DisplayId PlatformScreenCamera::captureTarget() const {
    TMutexLocker hold(const_cast<TMutex*>(&m_mutex));
    return m_display;
}

bool PlatformScreenCamera::HasChosenItems() { return m_share.allowedWindowCount() > 0 || m_share.HasChosenApps(); }

uint64_t PlatformScreenCamera::grabs() const {
    TMutexLocker hold(const_cast<TMutex*>(&m_mutex));
    return m_grabs;
}

bool PlatformScreenCamera::CreateGrabBitmap(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    m_grab = desktop::RgbaImage(width, height);
    return true;
}

bool PlatformScreenCamera::RebuildGrid() {
    CoreCamera* core = coreCamera();
    return BuildBlockGrid(core->settings().codec, static_cast<int32_t>(m_captureRect.width),
                          static_cast<int32_t>(m_captureRect.height), core->rowPadding(), &m_blockGrid);
}

void PlatformScreenCamera::StartCapture() {
    PlayerTrace("StartCapture called\n");
    CoreCamera* core = coreCamera();
    core->SetBufferCount(1);
    {
        TMutexLocker hold(&m_mutex);
        std::optional<desktop::Rect> bounds;
        if (m_kind == kKindStage) {
            if (ReadStageSize()) bounds = desktop::Rect{0, 0, m_stageWidth, m_stageHeight};
            int32_t width = 0, height = 0;
            StageFrameSize(&width, &height);
            if (width > 0 && height > 0) bounds = m_captureRect;
        } else if (m_windowTarget) {
            const desktop::Rect rect = m_share.GetItemRect(m_targetWindow, true);
            if (!rect.empty()) bounds = rect;
        } else {
            bounds = m_desktop->displayBounds(m_display);
        }
        if (!bounds || bounds->empty()) {
            m_captureFailed = true;
            return;
        }
        m_captureRect = *bounds;
        if (!RebuildGrid() ||
            !CreateGrabBitmap(static_cast<int32_t>(m_captureRect.width), static_cast<int32_t>(m_captureRect.height))) {
            m_captureFailed = true;
            return;
        }
        m_captureState = kCapturing;
        m_pausedFrameShown = false;
        m_share.SetShareMode(m_shareMode);
        m_share.SetCaptureArea(m_display, m_captureRect);
        // Hidden and minimised shared windows come back before the first grab; the second pass
        // catches the windows the first one's restored applications only now list.
        RestoreSharedWindows();
        RestoreSharedWindows();
        std::lock_guard<std::mutex> dirty(m_dirtyLock);
        m_fullRefresh = true;
        m_pendingDirty.clear();
    }
    if (!m_grabThread.IsRunning()) {
        PlayerTrace("fScreenGrabThread not running, so will start it\n");
        m_grabThread.Start(&PlatformScreenCamera::GrabThreadEntry, this, 0, kThreadName);
    }
    ShowStatusItem(true);
    if (m_kind != kKindStage) Register();
    FollowCompactMode();
    if (m_minimizeWhenSharing && m_kind != kKindStage && !m_share.compact() && s_moveWindowAside &&
        MeetingWindowInTheWay())
        s_moveWindowAside();
    PlayerTrace("StartCapture finished\n");
}

bool PlatformScreenCamera::MeetingWindowInTheWay() {
    desktop::Rect capture;
    {
        TMutexLocker hold(&m_mutex);
        if (m_shareMode != kFullScreen) return true;
        capture = m_captureRect;
    }
    // Sharing one display of several, the window stays unless it lies largely on the shared one.
    if (m_desktop->activeDisplays().size() <= 1) return true;
    const std::optional<desktop::Rect> window = m_share.MeetingFirstWindow();
    if (!window || window->empty()) return false;
    const int64_t left = std::max(window->x, capture.x),
                  right = std::min(window->x + window->width, capture.x + capture.width);
    const int64_t top = std::max(window->y, capture.y),
                  bottom = std::min(window->y + window->height, capture.y + capture.height);
    if (right <= left || bottom <= top) return false;
    return (right - left) * (bottom - top) * 4 > window->width * window->height;
}

void PlatformScreenCamera::StopCapture(bool) {
    PlayerTrace("StopCapture called\n");
    Unregister();
    if (m_remote != nullptr) m_remote->Stop();
    if (!m_grabThread.IsRunning()) return;
    if (s_bringMeetingForward) s_bringMeetingForward();
    m_grabThread.Stop(kGrabStopMs);
    PlayerTrace("StopCapture stopped threads\n");
    StatusItemSetCapturing(&m_statusItem, kStopped);
    StatusItemSetAppShareName(&m_statusItem, "");
    TMutexLocker hold(&m_mutex);
    m_grab = desktop::RgbaImage();
    m_captureState = kStopped;
    m_share.FreeWindowRecords();
    m_share.FreeTrackedWindows();
    if (m_blockGrid != nullptr) m_blockGrid->Release();
    m_blockGrid = nullptr;
    std::lock_guard<std::mutex> dirty(m_dirtyLock);
    m_pendingDirty.clear();
    m_grabDirty.clear();
    m_pausedFrameShown = false;
}

void PlatformScreenCamera::GrabThreadEntry(void* self) { static_cast<PlatformScreenCamera*>(self)->GrabThreadLoop(); }

int64_t PlatformScreenCamera::GrabSleep(int32_t period, int64_t t0, int64_t now, int32_t compressionMs) {
    int64_t sleep = period + t0 - now - compressionMs;
    if (sleep < period / 5)
        sleep = period / 5;
    else if (sleep > period * 3 / 4)
        sleep = period * 3 / 4;
    return sleep < kMinSleepMs ? kMinSleepMs : sleep;
}

void PlatformScreenCamera::GrabThreadLoop() {
    while (!m_grabThread.IsStopRequested()) {
        const int64_t t0 = GetTickMillis();
        bool grab = false;
        {
            TMutexLocker hold(&m_mutex);
            grab = m_captureState == kCapturing || (m_captureState == kPaused && !m_pausedFrameShown);
        }
        if (grab) coreCamera()->OnFrame(0);
        const double fps = coreCamera()->captureFps();
        const int32_t period = fps > 0 ? static_cast<int32_t>(1000 / fps) : kDefaultPeriodMs;
        const int64_t sleep = GrabSleep(period, t0, GetTickMillis(), coreCamera()->lastCompressionTime());
        if (s_verboseTrace.load()) {
            const int64_t taken = GetTickMillis() - t0;
            if (taken > 0) {
                PlayerTrace("%%%%Trying for fps: %f Sleep time should be: %d time taken : %d%%%%\n", fps,
                            static_cast<int>(sleep), static_cast<int>(taken));
            }
        }
        // Waits in short steps so a stop is seen at once.
        for (int64_t slept = 0; slept < sleep && !m_grabThread.IsStopRequested(); slept += 10)
            SleepMilliseconds(static_cast<int32_t>(std::min<int64_t>(10, sleep - slept)));
    }
}

void PlatformScreenCamera::TakeChangedAreas() {
    // Called with the main lock held. The desktop's changed-area query stands for the system's
    // refresh notification: any change makes the whole capture area dirty (the grab then finds
    // which blocks really changed); a desktop that cannot tell makes every grab a full one.
    const auto changed = m_desktop->changedAreas(m_display);
    std::lock_guard<std::mutex> dirty(m_dirtyLock);
    if (!changed) {
        m_fullRefresh = true;
        return;
    }
    bool any = false;
    for (const desktop::Rect& area : *changed) any = any || !Clip(area, m_captureRect).empty();
    if (any && m_blockGrid != nullptr) {
        m_fullRefresh = true;
        m_pendingDirty.assign(1, m_captureRect);
    }
}

void PlatformScreenCamera::SetStageReader(StageReader reader) {
    std::lock_guard<std::mutex> hold(g_stageLock);
    g_stageReader = std::move(reader);
}

bool PlatformScreenCamera::ReadStageSize() {
    (void)ReadStage([this](const uint8_t*, int32_t width, int32_t height, int32_t) {
        m_stageWidth = width;
        m_stageHeight = height;
    });
    return m_stageWidth > 0 && m_stageHeight > 0;
}

void PlatformScreenCamera::StageFrameSize(int32_t* width, int32_t* height) {
    const CameraSettings& clip = coreCamera()->settings();
    const int64_t w = int64_t{m_stageWidth} - clip.leftClip - clip.rightClip;
    const int64_t h = int64_t{m_stageHeight} - clip.topClip - clip.bottomClip;
    // A crop that leaves the canvas captures all of it (the size stays the crop's, and the copy
    // then takes nothing).
    if (clip.leftClip < 0 || clip.topClip < 0 || w <= 0 || h <= 0 || clip.bottomClip < 0 || clip.rightClip < 0)
        m_captureRect = {0, 0, m_stageWidth, m_stageHeight};
    else
        m_captureRect = {clip.leftClip, clip.topClip, w, h};
    *width = static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
    *height = static_cast<int32_t>(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
}

void PlatformScreenCamera::GetFrameSize(int32_t* width, int32_t* height, bool refresh) {
    TMutexLocker hold(&m_mutex);
    if (m_kind == kKindStage && (m_captureState == kCapturing || m_captureState == kPaused)) {
        (void)ReadStageSize();
        StageFrameSize(width, height);
    } else if (m_captureState == kCapturing || m_captureState == kPaused) {
        // A window target is followed when asked to: a move grabs it whole again, a new size
        // resizes the frames.
        if (refresh && m_windowTarget && m_captureState == kCapturing) {
            const desktop::Rect rect = m_share.GetItemRect(m_targetWindow, true);
            if (rect.x != m_captureRect.x || rect.y != m_captureRect.y) {
                std::lock_guard<std::mutex> dirty(m_dirtyLock);
                m_fullRefresh = true;
            }
            m_captureRect = rect;
            m_share.SetCaptureArea(m_display, m_captureRect);
        }
        *width = static_cast<int32_t>(m_captureRect.width);
        *height = static_cast<int32_t>(m_captureRect.height);
    } else {
        *width = *height = 0;
    }
    if (*width == 0 || *height == 0) m_captureFailed = true;
}

int32_t PlatformScreenCamera::GetBufferValue() {
    TMutexLocker hold(&m_mutex);
    m_grab = desktop::RgbaImage();
    if (!RebuildGrid() ||
        !CreateGrabBitmap(static_cast<int32_t>(m_captureRect.width), static_cast<int32_t>(m_captureRect.height))) {
        m_captureFailed = true;
        return 0;
    }
    std::lock_guard<std::mutex> dirty(m_dirtyLock);
    m_fullRefresh = true;
    m_pendingDirty.assign(1, m_captureRect);
    return 0;
}

void PlatformScreenCamera::CopyStageFrame(CameraFrameBuffer* buffer) {
    const CameraSettings& clip = coreCamera()->settings();
    const int64_t width = m_captureRect.width, height = m_captureRect.height;
    if (buffer == nullptr || buffer->data == nullptr || width <= 0 || height <= 0 || m_grab.width != width ||
        m_grab.height != height)
        return;
    bool read = false;
    (void)ReadStage([&](const uint8_t* bits, int32_t canvasWidth, int32_t canvasHeight, int32_t canvasRowBytes) {
        // Only a crop inside the canvas is read.
        if (bits == nullptr || clip.leftClip < 0 || clip.topClip < 0 || clip.leftClip + width > canvasWidth ||
            clip.topClip + height > canvasHeight || int64_t{canvasWidth} * 4 > canvasRowBytes)
            return;
        for (int64_t i = 0; i < height; ++i) {
            const uint8_t* from = bits + (clip.topClip + i) * canvasRowBytes + int64_t{clip.leftClip} * 4;
            uint8_t* to = m_grab.row(static_cast<int>(i));
            for (int64_t x = 0; x < width; ++x, from += 4, to += 4)
                to[0] = from[2], to[1] = from[1], to[2] = from[0], to[3] = 0xFF;
        }
        read = true;
    });
    if (!read) return;
    // The stage goes through the blocks as the display does: the screen codec sends the changed
    // ones, the other encoders take the whole frame.
    m_grabDirty.assign(1, m_captureRect);
    if (!m_grabThread.IsStopRequested()) ConvertBlocks(buffer);
}

void PlatformScreenCamera::CopyFrame(CameraFrameBuffer* buffer, int32_t) {
    TMutexLocker hold(&m_mutex);
    if (m_kind == kKindStage) {
        CopyStageFrame(buffer);
        ++m_grabs;
        if (m_pauseRequested && m_framesSincePauseRequest++ >= kPauseGrabs) ApplyPause(true);
        return;
    }
    // Read from the display without the window list, a window being dragged would show in pieces,
    // and a press elsewhere may be bringing another application forward: no grab meanwhile.
    if (m_shareMode != kFullScreen && !m_windowTarget && !m_share.useWindowList() && m_desktop->leftButtonDown()) {
        if (!m_share.IsActiveAppShared() || !(m_desktop->mousePosition() == m_mouse)) return;
    }
    TakeChangedAreas();
    CoreCamera* core = coreCamera();
    const int64_t now = GetTickMillis();
    {
        std::lock_guard<std::mutex> dirty(m_dirtyLock);
        const double fps = core->captureFps();
        const bool display = m_shareMode == kFullScreen;
        const bool due =
            display ? fps > 0 && m_lastGrabTime != 0 &&
                          static_cast<double>(now - m_lastGrabTime) > core->settings().keyFrameInterval * 1000.0 / fps
                    : now - m_lastFullRefresh > kMaskedFullRefreshMs;
        if (due) {
            m_lastFullRefresh = now;
            m_fullRefresh = true;
        }
        m_grabDirty.clear();
        if (m_fullRefresh) {
            m_grabDirty.push_back(m_captureRect);
            m_fullRefresh = false;
        } else if (m_pendingDirty.size() >= (display ? kMergeDirtyFrom : kMergeDirtyFromWhenMasked)) {
            int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
            for (const desktop::Rect& r : m_pendingDirty) {
                if (r.empty()) continue;
                left = std::min(left, r.x), top = std::min(top, r.y);
                right = std::max(right, r.x + r.width), bottom = std::max(bottom, r.y + r.height);
            }
            if (right > left) m_grabDirty.push_back({left, top, right - left, bottom - top});
        } else {
            m_grabDirty = m_pendingDirty;
        }
        m_pendingDirty.clear();
    }
    ++m_grabs;
    if (m_captureFailed) return;
    m_lastGrabTime = now;
    if (!m_activityPinged || now - m_lastActivityPing > kActivityPingMs) {
        m_desktop->reportUserActivity();
        m_lastActivityPing = now;
        m_activityPinged = true;
    }
    FollowCompactMode();
    bool throughWindowList = false;
    if (m_shareMode != kFullScreen || m_windowTarget) {
        // A window target's number comes from the window list.
        m_share.RebuildWindowList(false);
        m_share.RebuildMenuList();
        throughWindowList = m_share.useWindowList();
    }
    // By index: composing may grow the last area.
    for (size_t i = 0; i < m_grabDirty.size(); ++i) {
        const desktop::Rect clipped = Clip(m_grabDirty[i], m_captureRect);
        if (clipped.empty()) continue;
        if (m_windowTarget)
            GrabTargetWindow(clipped);
        else if (m_shareMode == kFullScreen && m_share.compact() && m_share.OnMainDisplay())
            m_share.ReadDisplayWithoutMeetingWindows(clipped, m_grab, m_grabDirty);
        else if (m_shareMode == kFullScreen)
            GrabDisplayArea(clipped);
        else if (throughWindowList)
            m_share.CompositeThroughWindowList(clipped, m_grab, m_grabDirty);
        else
            m_share.CompositeThroughAccessibility(clipped, m_grab);
    }
    if (!m_grabThread.IsStopRequested()) ConvertBlocks(buffer);
    if (m_pauseRequested && m_framesSincePauseRequest++ >= kPauseGrabs) ApplyPause(true);
}

void PlatformScreenCamera::GrabDisplayArea(const desktop::Rect& area) { m_share.ReadDisplay(area, m_grab); }

void PlatformScreenCamera::GrabTargetWindow(const desktop::Rect& area) {
    if (IsCaptureTargetMinimized()) {
        m_share.MaskArea(m_captureRect, m_grab);
        return;
    }
    std::optional<desktop::RgbaImage> image;
    if (m_targetWindow.windowNumberKnown || m_share.FindWindowNumber(m_targetWindow))
        image = m_desktop->createWindowListImage(area, {m_targetWindow.windowNumber});
    const int64_t dx = area.x - m_captureRect.x, dy = area.y - m_captureRect.y;
    if (!image || image->width != area.width || image->height != area.height || dx < 0 || dy < 0 ||
        dx + area.width > m_grab.width || dy + area.height > m_grab.height) {
        m_share.MaskArea(area, m_grab);
        return;
    }
    for (int y = 0; y < image->height; ++y)
        std::copy(image->row(y), image->row(y) + image->stride, m_grab.row(static_cast<int>(dy) + y) + dx * 4);
}

void PlatformScreenCamera::ConvertBlocks(CameraFrameBuffer* buffer) {
    if (m_blockGrid == nullptr || buffer == nullptr || buffer->data == nullptr) return;
    const int64_t height = m_captureRect.height;
    const int64_t rowBytes = coreCamera()->RowBytes();
    if (coreCamera()->width() != m_captureRect.width || coreCamera()->height() != height ||
        static_cast<uint64_t>(rowBytes * height) > buffer->size)
        return;
    // The dirty areas, capture-relative with y counted up from the bottom as the blocks are.
    std::vector<desktop::Rect> dirty;
    for (const desktop::Rect& area : m_grabDirty) {
        const desktop::Rect clipped = Clip(area, m_captureRect);
        if (clipped.empty()) continue;
        dirty.push_back({clipped.x - m_captureRect.x, height - (clipped.y - m_captureRect.y) - clipped.height,
                         clipped.width, clipped.height});
    }
    bool attached = false;
    for (int64_t row = 0; row < m_blockGrid->rows(); ++row)
        for (int64_t column = 0; column < m_blockGrid->columns(); ++column) {
            ScreenDataBlock* block = m_blockGrid->At(row, column);
            if (block == nullptr) {
                ReportAssertFailure(kSourceFile, kAssertMissingBlock);
                continue;
            }
            const int64_t x0 = column * m_blockGrid->blockWidth(), y0 = row * m_blockGrid->blockHeight();
            const bool overlaps = std::any_of(dirty.begin(), dirty.end(), [&](const desktop::Rect& r) {
                return Overlaps(x0, x0 + block->width, y0, y0 + block->height, r);
            });
            if (!overlaps) continue;
            if (m_grabThread.IsStopRequested()) return;
            std::lock_guard<std::mutex> holdPixels(m_blockGrid->pixelsLock());
            if (block->pixels == nullptr) block->AllocatePixels();
            if (block->pixels == nullptr) continue;
            attached = true;
            bool changed = false;
            uint8_t* copy = block->pixels;
            for (int64_t y = y0; y < y0 + block->height; ++y) {
                const int64_t sourceRow = height - 1 - y;
                const uint8_t* from = m_grab.row(static_cast<int>(sourceRow)) + x0 * 4;
                uint8_t* to = buffer->data.get() + sourceRow * rowBytes + x0 * 3;
                for (int64_t x = 0; x < block->width; ++x, from += 4, to += 3, copy += 3) {
                    const uint8_t red = from[0], green = from[1], blue = from[2];
                    if (copy[0] != blue || copy[1] != green || copy[2] != red) {
                        changed = true;
                        copy[0] = blue, copy[1] = green, copy[2] = red;
                    }
                    to[0] = red, to[1] = green, to[2] = blue;
                }
            }
            if (changed) ++block->changeCount;
        }
    if (attached) buffer->SetBlockGrid(m_blockGrid);
}

void PlatformScreenCamera::DrawFrame(const CameraFrameBuffer* buffer, const FrameTarget& target) {
    bool bringForward = false;
    {
        TMutexLocker hold(&m_mutex);
        DrawFrameLocked(buffer, target);
        // The first preview of a paused share brings the meeting back, copied or not.
        if (m_captureState == kPaused && !m_pausedFrameShown) {
            m_pausedFrameShown = true;
            bringForward = true;
        }
    }
    // Outside the lock: the hook works on the program's window.
    if (bringForward && s_bringMeetingForward) s_bringMeetingForward();
}

void PlatformScreenCamera::DrawFrameLocked(const CameraFrameBuffer* buffer, const FrameTarget& target) {
    if (buffer == nullptr || buffer->data == nullptr || target.pixels == nullptr) return;
    if (m_captureState != kCapturing && m_captureState != kPaused) return;
    if (m_captureRect.width != target.width || m_captureRect.height != target.height) return;
    const int64_t rowBytes = coreCamera()->RowBytes();
    if (static_cast<uint64_t>(rowBytes * target.height) > buffer->size) return;
    for (int32_t y = 0; y < target.height; ++y) {
        const uint8_t* from = buffer->data.get() + y * rowBytes;
        uint8_t* to = target.pixels + int64_t{y} * target.rowBytes;
        for (int32_t x = 0; x < target.width; ++x, from += 3, to += 4)
            to[0] = from[2], to[1] = from[1], to[2] = from[0], to[3] = 0xFF;
    }
}

void PlatformScreenCamera::Idle() {
    bool failed = false;
    {
        TMutexLocker hold(&m_mutex);
        failed = m_captureFailed;
        m_captureFailed = false;
        m_mouse = m_desktop->mousePosition();
    }
    if (failed) StopCapture(false);
    // The grab thread may have paused: the status item hears it here, on the main thread.
    if (m_statusItem != nullptr) {
        const int32_t state = captureState();
        if (state != m_statusItem->captureState()) StatusItemSetCapturing(&m_statusItem, state);
    }
}

void PlatformScreenCamera::ReleaseCaptureResources() {
    if (m_sharingMenuEnabled && m_kind != kKindStage) StatusItemRemove(&m_statusItem);
}

std::string PlatformScreenCamera::HelpURL(const std::string& settingsBaseUrl, const std::string& language) {
    return (settingsBaseUrl.empty() ? SettingsBaseUrl(kDefaultSettingsHost) : settingsBaseUrl) +
           "/bin/zorvelhelp.cgi?panel=pop_screenshare&lang=" + (language.empty() ? "en" : language) +
           "&prod=velnorquenthaddin";
}

void PlatformScreenCamera::SetHelpSettings(std::string settingsBaseUrl, std::string language) {
    m_helpHost = std::move(settingsBaseUrl);
    m_helpLanguage = std::move(language);
}

bool PlatformScreenCamera::TakeHelpRequest() { return std::exchange(m_helpRequested, false); }

bool PlatformScreenCamera::TakeAccessResetRequest() {
    if (!std::exchange(m_chooseWindowRequested, false)) return false;
    // The window to share is chosen in the meeting application.
    if (s_bringMeetingForward) s_bringMeetingForward();
    return true;
}

void PlatformScreenCamera::ShowStatusItem(bool show) {
    if (!m_sharingMenuEnabled || m_kind == kKindStage) return;
    if (!show) {
        StatusItemRemove(&m_statusItem);
        return;
    }
    if (m_statusItem != nullptr) return;
    int32_t mode = kFullScreen;
    {
        TMutexLocker hold(&m_mutex);
        mode = m_shareMode;
        m_displayInfo = SharingDisplayInfo{};
        for (const desktop::DisplayInfo& d : m_desktop->activeDisplays()) {
            if (m_displayInfo.numDisplays == SharingDisplayInfo::kMaxDisplays) break;
            m_displayInfo.displayIDs[m_displayInfo.numDisplays++] = static_cast<uint32_t>(d.id);
        }
        m_displayInfo.currentlySharedDisplay = static_cast<uint32_t>(m_display);
    }
    const bool displays = mode == kFullScreen;
    StatusItemCreate(&m_statusItem, this, &PlatformScreenCamera::OnStatusItemMenu, m_pauseMenuEnabled, displays,
                     displays ? &m_displayInfo : nullptr);
    StatusItemSetCapturing(&m_statusItem, captureState());
}

void PlatformScreenCamera::OnStatusItemMenu(void* caller, int32_t tag) {
    auto* self = static_cast<PlatformScreenCamera*>(caller);
    if (self == nullptr) {
        PlayerTrace("Assert failed: platform/osx/Mac/camera/PlatformScreenCamera.cpp(%d)\n", __LINE__);
        return;
    }
    switch (tag) {
    case ZV_StatusItemController::kPauseTag: {
        TMutexLocker hold(&self->m_mutex);
        if (self->m_captureState == kPaused) {
            self->ApplyPause(false);
        } else if (self->m_captureState == kCapturing) {
            self->RequestPause();
        }
        break;
    }
    case ZV_StatusItemController::kChooseWindowTag: self->m_chooseWindowRequested = true; break;
    case ZV_StatusItemController::kStopSharingTag: {
        TMutexLocker hold(&self->m_mutex);
        self->m_captureFailed = true;
        break;
    }
    case ZV_StatusItemController::kStopControlTag: ++self->m_events; break;
    case ZV_StatusItemController::kHelpTag: self->m_helpRequested = true; break;
    default:
        if (tag >= ZV_StatusItemController::kFirstDisplayTag) {
            const auto index = static_cast<uint32_t>(tag - ZV_StatusItemController::kFirstDisplayTag);
            if (index < self->m_displayInfo.numDisplays && index < SharingDisplayInfo::kMaxDisplays)
                self->SwitchDisplay(self->m_displayInfo.displayIDs[index]);
        }
        break;
    }
}

void PlatformScreenCamera::SwitchDisplay(desktop::DisplayId display) {
    {
        TMutexLocker hold(&m_mutex);
        const auto bounds = m_desktop->displayBounds(display);
        if (!bounds || bounds->empty()) return;
        m_display = display;
        // Named as the share dialog names its display entries.
        const std::vector<desktop::DisplayInfo> displays = m_desktop->activeDisplays();
        m_targetName.clear();
        for (size_t i = 0; i < displays.size(); ++i)
            if (displays[i].id == display) m_targetName = i == 0 ? "Main Display" : "Display#" + std::to_string(i + 1);
        if (m_captureState != kStopped) {
            m_captureRect = *bounds;
            if (!RebuildGrid() || !CreateGrabBitmap(static_cast<int32_t>(m_captureRect.width),
                                                    static_cast<int32_t>(m_captureRect.height)))
                m_captureFailed = true;
            m_share.SetCaptureArea(m_display, m_captureRect);
            std::lock_guard<std::mutex> dirty(m_dirtyLock);
            m_fullRefresh = true;
        }
        m_displayInfo.currentlySharedDisplay = static_cast<uint32_t>(display);
    }
    StatusItemSetDisplayInfo(&m_statusItem, &m_displayInfo);
}

bool PlatformScreenCamera::TakeStopRequest(bool report) {
    TMutexLocker hold(&m_mutex);
    if (report) {
        m_captureFailed = true;
        return false;
    }
    // Every chosen application has quit.
    if (m_share.TakeSharedAppsGone()) m_captureFailed = true;
    return m_captureFailed;
}

void PlatformScreenCamera::SetShareMode(int32_t mode) {
    TMutexLocker hold(&m_mutex);
    m_shareMode = mode;
}

bool PlatformScreenCamera::sharingOption(int32_t option) const {
    TMutexLocker hold(const_cast<TMutex*>(&m_mutex));
    switch (option) {
    case kSimplifiedSharing: return m_simplifiedSharing;
    case kSecureDesktopSharing: return m_secureDesktopSharing;
    case kSharingMenuEnabled: return m_sharingMenuEnabled;
    case kMinimizeWhenSharing: return m_minimizeWhenSharing;
    case kPauseMenuEnabled: return m_pauseMenuEnabled;
    default: return false;
    }
}

void PlatformScreenCamera::SetSharingOption(int32_t option, bool value) {
    if (option == kPauseMenuEnabled) {
        SetPauseMenuEnabled(value);
        return;
    }
    TMutexLocker hold(&m_mutex);
    switch (option) {
    case kSimplifiedSharing: m_simplifiedSharing = value; break;
    case kSecureDesktopSharing: m_secureDesktopSharing = value; break;
    case kSharingMenuEnabled: m_sharingMenuEnabled = value; break;
    case kMinimizeWhenSharing: m_minimizeWhenSharing = value; break;
    default: break;
    }
}

int32_t PlatformScreenCamera::shareMode() const {
    TMutexLocker hold(const_cast<TMutex*>(&m_mutex));
    return m_shareMode;
}

void PlatformScreenCamera::GetCursorState(CursorState* state) {
    TMutexLocker hold(&m_mutex);
    *state = CursorState{};
    if (m_captureState == kStopped) return;
    state->cursorType = 1;
    // Over what is not shared, viewers see the pointer where it last was over a shared window.
    if (m_captureState == kCapturing && m_shareMode != kFullScreen && !m_share.SharedWindowContains(m_mouse)) {
        state->x = m_lastCursorX;
        state->y = m_lastCursorY;
        return;
    }
    state->x = m_lastCursorX = static_cast<int32_t>(m_mouse.x - static_cast<double>(m_captureRect.x));
    state->y = m_lastCursorY = static_cast<int32_t>(m_mouse.y - static_cast<double>(m_captureRect.y));
    state->leftButtonDown = m_desktop->leftButtonDown() ? 1 : 0;
}

bool PlatformScreenCamera::IsActive() {
    TMutexLocker hold(&m_mutex);
    return m_captureState == kCapturing;
}

bool PlatformScreenCamera::IsPaused() {
    TMutexLocker hold(&m_mutex);
    return m_captureState == kPaused;
}

void PlatformScreenCamera::SetPaused(bool paused) {
    TMutexLocker hold(&m_mutex);
    if (!paused) {
        ApplyPause(false);
    } else if (m_captureState == kCapturing) {
        RequestPause();
    }
}

void PlatformScreenCamera::RequestPause() {
    m_pauseRequested = true;
    m_framesSincePauseRequest = 0;
    m_hideOnResumeAsked = s_meetingWindowHidden && s_meetingWindowHidden();
}

void PlatformScreenCamera::RestoreSharedWindows() {
    // Mode 3 brings windows back only while no application is denied.
    const bool restores = m_shareMode == kWindows || m_shareMode == kApplications ||
                          (m_shareMode == kSecureFullScreen && m_share.appList(1).empty());
    if (!restores) return;
    m_share.RebuildWindowList(true);
    m_share.RestoreSharedWindows();
}

void PlatformScreenCamera::ApplyPause(bool pause) {
    // Called with the main lock held.
    if (pause && m_captureState != kPaused) {
        m_stateBeforePause = m_captureState;
        m_hideMeetingWindowOnResume = m_hideOnResumeAsked;
        m_captureState = kPaused;
    } else if (!pause && m_captureState == kPaused) {
        m_captureState = m_stateBeforePause;
        m_pausedFrameShown = false;
        // The paused share's preview brought the window forward: out of the way again.
        if (std::exchange(m_hideMeetingWindowOnResume, false) && s_moveWindowAside) s_moveWindowAside();
        {
            std::lock_guard<std::mutex> dirty(m_dirtyLock);
            m_fullRefresh = true;
        }
        // What the participant minimised or hid during the pause comes back with the share.
        if (m_captureState == kCapturing) RestoreSharedWindows();
    }
    m_pauseRequested = false;
    m_framesSincePauseRequest = 0;
}

bool PlatformScreenCamera::HandlesResize(CameraFrameBuffer*, int64_t, int32_t, int32_t) {
    // A drag in progress: the core keeps its buffers rather than follow every step.
    return m_desktop->leftButtonDown();
}

void PlatformScreenCamera::SetInputInjector(std::unique_ptr<desktopinput::IInputInjector> injector) {
    m_remote = std::make_unique<MacRemoteControl>(std::move(injector));
}

MacRemoteControl& PlatformScreenCamera::Remote() {
    if (m_remote == nullptr) {
        const char* display = std::getenv("DISPLAY");
        SetInputInjector(display != nullptr ? desktopinput::IInputInjector::openX11(display) : nullptr);
    }
    return *m_remote;
}

void PlatformScreenCamera::QueueMouseEvent(int32_t type, double x, double y) {
    desktop::Rect area;
    desktop::Point pointer;
    bool window = false;
    DesktopWindowInfo target;
    int32_t mode = kFullScreen;
    {
        TMutexLocker hold(&m_mutex);
        area = m_captureRect;
        pointer = m_mouse;
        window = m_windowTarget;
        if (window) target = m_targetWindow;
        mode = m_shareMode;
    }
    // A window target is followed where it is now (clipped to its display).
    if (window) {
        const desktop::Rect now = m_share.GetItemRect(target, true);
        if (!now.empty()) area = now;
    }
    // Sharing windows or applications, the remote party reaches only what is shared.
    MacRemoteControl::PointerCheck accepts;
    if (mode != kFullScreen) accepts = [this](const desktop::Point& at) { return m_share.AcceptsRemotePointer(at); };
    Remote().QueueMouseEvent(type, x, y, area, pointer, !window, accepts);
}

bool PlatformScreenCamera::TypingAllowed() {
    // Keys and text go to the application in front: only a shared one, or any on a shared display.
    int32_t mode = kFullScreen;
    {
        TMutexLocker hold(&m_mutex);
        mode = m_shareMode;
    }
    return mode == kFullScreen || m_share.IsActiveAppShared();
}

void PlatformScreenCamera::QueueKeyEvent(int32_t windowsKeyCode, int32_t type) {
    if (TypingAllowed()) Remote().QueueKeyEvent(windowsKeyCode, type);
}

void PlatformScreenCamera::QueueTextInput(const char* utf8) {
    if (TypingAllowed()) Remote().QueueTextInput(utf8);
}

void PlatformScreenCamera::PointerAction(CorePlayer*, int32_t action, double x, double y) {
    QueueMouseEvent(action, x, y);
}
void PlatformScreenCamera::KeyAction(int32_t action, int32_t keyCode) { QueueKeyEvent(keyCode, action); }
void PlatformScreenCamera::SetControllerName(std::string name) { SetAppShareName(name.c_str()); }
void PlatformScreenCamera::InputMethodText(const std::string& text) { QueueTextInput(text.c_str()); }

void PlatformScreenCamera::FollowCompactMode() {
    if (CoreGlobals* globals = CoreGlobals::Instance()) m_share.SetCompactMode(globals->paletteMode.load());
}

void PlatformScreenCamera::Register() {
    CoreGlobals* globals = CoreGlobals::Instance();
    if (globals == nullptr) return;
    ScreenRemoteControl* none = nullptr;
    globals->screenRemoteControl.compare_exchange_strong(none, this);
}

void PlatformScreenCamera::Unregister() {
    CoreGlobals* globals = CoreGlobals::Instance();
    if (globals == nullptr) return;
    ScreenRemoteControl* self = this;
    globals->screenRemoteControl.compare_exchange_strong(self, nullptr);
}

void PlatformScreenCamera::SetAppShareName(const char* name) {
    Remote().SetAppShareName(name);
    StatusItemSetAppShareName(&m_statusItem, name != nullptr ? name : "");
}

std::string PlatformScreenCamera::appShareName() { return Remote().appShareName(); }

void PlatformScreenCamera::HandleRemoteCommand(const std::vector<RemoteCommandArgument>& arguments) {
    if (arguments.empty() || !IsActive()) return;
    const std::optional<RemoteCommand> command = ParseRemoteCommand(arguments);
    if (!command) return;
    switch (command->kind) {
    case RemoteCommand::kKey:
        // Codes past the remote control's limit are refused there, whatever their size.
        QueueKeyEvent(static_cast<int32_t>(std::min<uint32_t>(command->keyCode, MacRemoteControl::kKeyCodeLimit)),
                      command->type);
        break;
    case RemoteCommand::kMouse: QueueMouseEvent(command->type, command->x, command->y); break;
    case RemoteCommand::kAppShareName: SetAppShareName(command->text.c_str()); break;
    case RemoteCommand::kTextInput: QueueTextInput(command->text.c_str()); break;
    }
}

void PlatformScreenCamera::ClearPlayerRects() {
    std::lock_guard<std::mutex> hold(m_playerRectsLock);
    m_playerRects.clear();
}

void PlatformScreenCamera::AddPlayerRect(const PlayerRect& rect) {
    std::lock_guard<std::mutex> hold(m_playerRectsLock);
    m_playerRects.insert(m_playerRects.begin(), rect);
}

std::vector<PlatformScreenCamera::PlayerRect> PlatformScreenCamera::playerRects() {
    std::lock_guard<std::mutex> hold(m_playerRectsLock);
    return m_playerRects;
}
