#include "platform/osx/Mac/camera/ScreenShareWindows.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {

constexpr const char* kPowerPoint = "Microsoft PowerPoint";
constexpr const char* kSlideShowTitle = "PowerPoint Slide Show";
constexpr const char* kWord = "Microsoft Word";
constexpr const char* kSystemUiServer = "SystemUIServer";
constexpr const char* kFinder = "Finder";
constexpr int kMaskCell = 8;
constexpr uint8_t kMaskWhite[4] = {255, 255, 255, 255};
constexpr uint8_t kMaskBlue[4] = {0, 0, 255, 255};
// What a minimised window's rectangle reads as.
constexpr desktop::Rect kMinimizedPlaceholder{1, 1, 10, 10};
constexpr int kMaxRectReads = 16;
constexpr int kMaxTreeDepth = 32;

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool SameName(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

desktop::Rect Intersect(const desktop::Rect& a, const desktop::Rect& b) {
    const int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int64_t right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

desktop::Rect Union(const desktop::Rect& a, const desktop::Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int64_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int64_t right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

desktop::AxRef First(desktop::IDesktop& desktop, const desktop::AxRef& element, const char* name) {
    if (!element) return nullptr;
    const auto list = desktop::axList(desktop, element, name);
    return list && !list->empty() ? list->front() : nullptr;
}

// The grab rows a global rectangle covers, clipped to the grab.
struct GrabSpan {
    int x0, x1, y0, y1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

GrabSpan SpanOf(const desktop::Rect& rect, const desktop::Rect& capture, const desktop::RgbaImage& grab) {
    const desktop::Rect r = Intersect(rect, capture);
    if (r.empty()) return {0, 0, 0, 0};
    const int64_t x0 = std::max<int64_t>(0, r.x - capture.x), y0 = std::max<int64_t>(0, r.y - capture.y);
    const int64_t x1 = std::min<int64_t>(grab.width, r.x + r.width - capture.x);
    const int64_t y1 = std::min<int64_t>(grab.height, r.y + r.height - capture.y);
    return {static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0), static_cast<int>(y1)};
}

}  // namespace

ScreenShareWindows::ScreenShareWindows(std::shared_ptr<desktop::IDesktop> desktop, const void* owner)
    : m_desktop(std::move(desktop)), m_owner(owner) {}

ScreenShareWindows::~ScreenShareWindows() = default;

void ScreenShareWindows::SetShareMode(int32_t mode) {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    m_mode = mode;
}

int32_t ScreenShareWindows::shareMode() const {
    std::lock_guard<std::recursive_mutex> hold(const_cast<std::recursive_mutex&>(m_listLock));
    return m_mode;
}

void ScreenShareWindows::SetCaptureArea(desktop::DisplayId display, const desktop::Rect& captureRect) {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    m_display = display;
    m_captureRect = captureRect;
}

void ScreenShareWindows::SetCompactMode(bool compact) {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    m_compact = compact;
}

void ScreenShareWindows::SetAppLists(std::vector<AppListInfo> allowList, std::vector<AppListInfo> denyList) {
    std::lock_guard<std::mutex> hold(m_sharedAppsLock);
    m_allowList = std::move(allowList);
    m_denyList = std::move(denyList);
}

std::vector<AppListInfo> ScreenShareWindows::appList(int32_t which) {
    std::lock_guard<std::mutex> hold(m_sharedAppsLock);
    return which == 0 ? m_allowList : m_denyList;
}

void ScreenShareWindows::SetAppList(int32_t which, std::vector<AppListInfo> list) {
    std::lock_guard<std::mutex> hold(m_sharedAppsLock);
    (which == 0 ? m_allowList : m_denyList) = std::move(list);
}

bool ScreenShareWindows::IsNameInList(const std::vector<AppListInfo>& list, std::string_view name) {
    const std::string lower = Lower(name);
    return std::any_of(list.begin(), list.end(), [&](const AppListInfo& entry) { return Lower(entry.name) == lower; });
}

bool ScreenShareWindows::DecideApplication(const desktop::RunningApplication& app, const desktop::AxRef& element,
                                           bool* chosenSeen) {
    std::lock_guard<std::mutex> hold(m_sharedAppsLock);
    bool shared = false;
    const auto known = std::find_if(m_sharedApps.begin(), m_sharedApps.end(),
                                    [&](const ApplicationInfo& entry) { return sameElement(entry.element, element); });
    if (known != m_sharedApps.end()) {
        shared = true;
        *chosenSeen = true;
    } else if (m_mode == kSecureFullScreen) {
        if (!m_allowList.empty() && IsNameInList(m_allowList, app.name))
            shared = true;
        else if (!m_denyList.empty())
            shared = !IsNameInList(m_denyList, app.name);
    }
    if (m_mode == kSecureFullScreen && m_compact && SameName(app.name, kMeetingApplication)) shared = false;
    if (shared && known == m_sharedApps.end()) {
        ApplicationInfo entry;
        entry.name = app.name;
        entry.element = element;
        entry.pid = app.pid;
        m_sharedApps.push_back(std::move(entry));
    }
    return shared;
}

bool ScreenShareWindows::DecideWindow(const desktop::RunningApplication& app, const desktop::AxRef& window) {
    std::lock_guard<std::mutex> hold(m_allowedWindowsLock);
    const bool meeting = SameName(app.name, kMeetingApplication);
    const std::string_view suffix = kMeetingApplication;
    // Choosing any window of the meeting application shares all of them.
    return std::any_of(m_allowedWindows.begin(), m_allowedWindows.end(), [&](const DesktopWindowInfo& entry) {
        return sameElement(entry.element, window) || (meeting && entry.name.ends_with(suffix));
    });
}

namespace {
std::mutex g_restackLock;
std::function<void(bool shield)> g_restackMeetingWindow;
}  // namespace

void ScreenShareWindows::SetRestackMeetingWindow(std::function<void(bool shield)> restack) {
    std::lock_guard<std::mutex> hold(g_restackLock);
    g_restackMeetingWindow = std::move(restack);
}

void ScreenShareWindows::RestackMeetingWindow(bool shield) {
    std::function<void(bool shield)> restack;
    {
        std::lock_guard<std::mutex> hold(g_restackLock);
        restack = g_restackMeetingWindow;
    }
    if (restack) restack(shield);
}

namespace {
std::mutex g_toastLock;
std::optional<desktop::Rect> g_toastFrame;
}  // namespace

void ScreenShareWindows::SetToastFrame(std::optional<desktop::Rect> frame) {
    std::lock_guard<std::mutex> hold(g_toastLock);
    g_toastFrame = frame;
}

void ScreenShareWindows::MaskToastWindow(const desktop::Rect& rect, desktop::RgbaImage& grab) {
    std::optional<desktop::Rect> frame;
    {
        std::lock_guard<std::mutex> hold(g_toastLock);
        frame = g_toastFrame;
    }
    if (!frame) return;
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    const desktop::Rect over = Intersect(Intersect(*frame, m_captureRect), rect);
    if (!over.empty()) MaskArea(over, grab);
}

bool ScreenShareWindows::ownWindowPushedBack() {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    return m_ownWindowPushedBack;
}

bool ScreenShareWindows::RebuildWindowList(bool includeMinimized) {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    FreeWindowRecords();
    desktop::IDesktop& d = *m_desktop;
    bool chosenSeen = false;
    bool slideShow = false;
    for (const desktop::RunningApplication& app : d.launchedApplications()) {
        const desktop::AxRef element = d.applicationElement(app.pid);
        if (!element) continue;
        const bool byApplication = m_mode == kApplications || m_mode == kSecureFullScreen;
        const bool appShared = byApplication && DecideApplication(app, element, &chosenSeen);
        const auto appWindows = desktop::axList(d, element, desktop::ax::kWindows);
        if (!appWindows) continue;
        for (const desktop::AxRef& window : *appWindows) {
            if (!window) continue;
            if (!includeMinimized && desktop::axBool(d, window, desktop::ax::kMinimized).value_or(false)) continue;
            const std::string title = desktop::axString(d, window, desktop::ax::kTitle).value_or("");
            if (appShared && SameName(app.name, kPowerPoint) && title.starts_with(kSlideShowTitle)) {
                const auto size = desktop::axSize(d, window, desktop::ax::kSize);
                if (size && size->width >= static_cast<double>(m_captureRect.width) &&
                    size->height >= static_cast<double>(m_captureRect.height))
                    slideShow = true;
            }
            if (title == kWord) continue;
            const bool shared = byApplication ? appShared : DecideWindow(app, window);
            DesktopWindowInfo item;
            item.shared = shared;
            item.element = window;
            item.pid = app.pid;
            item.owner = m_owner;
            m_windows.insert(m_windows.begin(), item);
            const auto children = desktop::axList(d, window, desktop::ax::kChildren);
            if (!children) continue;
            for (auto child = children->rbegin(); child != children->rend(); ++child) {
                const auto role = desktop::axString(d, *child, desktop::ax::kRole);
                if (!role) break;
                if (*role != desktop::ax::kRoleDrawer && *role != desktop::ax::kRoleSheet) continue;
                DesktopWindowInfo part = item;
                part.element = *child;
                m_windows.insert(m_windows.begin(), std::move(part));
            }
        }
    }
    const auto front = d.activeApplication();
    const bool frontIsPowerPoint = front && front->name == kPowerPoint;
    if (slideShow && frontIsPowerPoint && (m_mode == kApplications || m_mode == kSecureFullScreen)) {
        // A full-display slide show is read from the display.
        m_useWindowList = false;
    } else {
        m_windowListInfo = d.onScreenWindows();
        m_useWindowList = true;
        for (DesktopWindowInfo& tracked : m_trackedWindows) tracked.present = false;
        for (const DesktopWindowInfo& item : m_windows) {
            if (!item.shared) continue;
            auto tracked =
                std::find_if(m_trackedWindows.begin(), m_trackedWindows.end(),
                             [&](const DesktopWindowInfo& t) { return sameElement(t.element, item.element); });
            if (tracked == m_trackedWindows.end()) {
                DesktopWindowInfo entry;
                entry.element = item.element;
                entry.pid = item.pid;
                entry.owner = m_owner;
                m_trackedWindows.insert(m_trackedWindows.begin(), std::move(entry));
                tracked = m_trackedWindows.begin();
            }
            tracked->present = true;
            if (!tracked->windowNumberKnown && !FindWindowNumber(*tracked)) {
                m_useWindowList = false;
                break;
            }
        }
    }
    if (m_mode == kApplications && !chosenSeen) m_sharedAppsGone = true;
    return true;
}

bool ScreenShareWindows::useWindowList() {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    return m_useWindowList;
}

bool ScreenShareWindows::TakeSharedAppsGone() {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    const bool gone = m_sharedAppsGone;
    m_sharedAppsGone = false;
    return gone;
}

bool ScreenShareWindows::FindWindowNumber(DesktopWindowInfo& tracked) {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    desktop::IDesktop& d = *m_desktop;
    // Bounds read during a drag would not match.
    if (d.leftButtonDown()) return tracked.windowNumberKnown;
    const auto position = desktop::axPoint(d, tracked.element, desktop::ax::kPosition);
    const auto size = desktop::axSize(d, tracked.element, desktop::ax::kSize);
    if (!position || !size) return tracked.windowNumberKnown;
    bool matched = false;
    for (const desktop::WindowInfo& entry : m_windowListInfo) {
        if (entry.ownerPid != tracked.pid || static_cast<double>(entry.bounds.x) != position->x ||
            static_cast<double>(entry.bounds.y) != position->y ||
            static_cast<double>(entry.bounds.width) != size->width ||
            static_cast<double>(entry.bounds.height) != size->height)
            continue;
        if (matched && (m_mode == kFullScreen || m_mode == kWindows)) {
            PlayerTrace("**couldn't determin windowID. duplicated information was found pid:%d  title:%s x:%f y:%f "
                        "w:%f h:%f\n",
                        entry.ownerPid, entry.title.c_str(), position->x, position->y, size->width, size->height);
            tracked.windowNumberKnown = false;
            tracked.windowNumber = 0;
            break;
        }
        matched = true;
        tracked.windowNumber = entry.number;
        tracked.windowNumberKnown = true;
    }
    return tracked.windowNumberKnown;
}

void ScreenShareWindows::RestoreSharedWindows() {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    desktop::IDesktop& d = *m_desktop;
    {
        std::lock_guard<std::mutex> apps(m_sharedAppsLock);
        for (const ApplicationInfo& app : m_sharedApps)
            if (desktop::axBool(d, app.element, desktop::ax::kHidden).value_or(false))
                d.setAttribute(app.element, desktop::ax::kHidden, false);
    }
    for (const DesktopWindowInfo& item : m_windows)
        if (item.shared) RestoreWindow(item);
}

void ScreenShareWindows::RestoreWindow(const DesktopWindowInfo& item) {
    desktop::IDesktop& d = *m_desktop;
    if (item.isDisplay || !item.element) return;
    if (desktop::axBool(d, item.element, desktop::ax::kMinimized).value_or(false) &&
        d.isAttributeSettable(item.element, desktop::ax::kMinimized))
        d.setAttribute(item.element, desktop::ax::kMinimized, false);
    // Making it the main window brings it and its process to the front.
    if (d.isAttributeSettable(item.element, desktop::ax::kMain)) d.setAttribute(item.element, desktop::ax::kMain, true);
}

void ScreenShareWindows::FreeWindowRecords() {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    m_windows.clear();
    m_windowListInfo.clear();
}

void ScreenShareWindows::FreeTrackedWindows() {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    m_trackedWindows.clear();
}

bool ScreenShareWindows::RebuildMenuList() {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    desktop::IDesktop& d = *m_desktop;
    m_menus.clear();
    if (d.menuBarVisible()) {
        ShareMenuRect bar;
        bar.fixedRect = true;
        bar.rect = {m_captureRect.x, m_captureRect.y, m_captureRect.width, d.statusBarThickness() - m_captureRect.y};
        m_menus.push_back(std::move(bar));
        if (const auto front = d.frontProcess()) CollectOpenMenus(d.applicationElement(*front));
    }
    for (const desktop::ProcessEntry& process : d.processes())
        if (process.name == kSystemUiServer) {
            CollectOpenMenus(d.applicationElement(process.pid));
            break;
        }
    return true;
}

void ScreenShareWindows::CollectOpenMenus(const desktop::AxRef& application) {
    desktop::IDesktop& d = *m_desktop;
    if (!application) return;
    const desktop::AxRef bar = desktop::axElement(d, application, desktop::ax::kMenuBar);
    const desktop::AxRef open = First(d, bar, desktop::ax::kSelectedChildren);
    desktop::AxRef menu = First(d, open, desktop::ax::kVisibleChildren);
    if (!menu) menu = First(d, open, desktop::ax::kChildren);
    // A menu tree that loops back on itself ends the walk.
    for (size_t depth = 0; menu && depth < 64; ++depth) {
        ShareMenuRect record;
        record.element = menu;
        m_menus.push_back(std::move(record));
        desktop::AxRef item = First(d, menu, desktop::ax::kSelectedChildren);
        if (!item) item = desktop::axElement(d, menu, desktop::ax::kSelected);
        menu = First(d, item, desktop::ax::kChildren);
    }
}

bool ScreenShareWindows::IsActiveAppShared() {
    desktop::IDesktop& d = *m_desktop;
    const auto front = d.activeApplication();
    if (!front) return false;
    if (front->name == kSystemUiServer) return true;
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    return std::any_of(m_windows.begin(), m_windows.end(),
                       [&](const DesktopWindowInfo& item) { return item.shared && item.pid == front->pid; });
}

bool ScreenShareWindows::SharedWindowContains(const desktop::Point& point) {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    const auto x = static_cast<int16_t>(point.x), y = static_cast<int16_t>(point.y);
    for (const DesktopWindowInfo& item : m_windows) {
        if (!item.shared) continue;
        const desktop::Rect r = GetItemRect(item, true);
        if (x >= static_cast<int16_t>(r.x) && x < static_cast<int16_t>(r.x + r.width) &&
            y >= static_cast<int16_t>(r.y) && y < static_cast<int16_t>(r.y + r.height))
            return true;
    }
    return false;
}

desktop::Rect ScreenShareWindows::GetItemRect(const DesktopWindowInfo& item, bool clip) {
    desktop::IDesktop& d = *m_desktop;
    desktop::Rect rect;
    if (item.isDisplay) {
        rect = d.displayBounds(item.displayId).value_or(desktop::Rect{});
    } else if (desktop::axBool(d, item.element, desktop::ax::kMinimized).value_or(false)) {
        rect = kMinimizedPlaceholder;
    } else {
        const desktop::Point position =
            desktop::axPoint(d, item.element, desktop::ax::kPosition).value_or(desktop::Point{});
        const desktop::Size size = desktop::axSize(d, item.element, desktop::ax::kSize).value_or(desktop::Size{});
        rect = {static_cast<int64_t>(position.x), static_cast<int64_t>(position.y), static_cast<int64_t>(size.width),
                static_cast<int64_t>(size.height)};
    }
    if (!clip) return rect;
    desktop::DisplayId display = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(m_listLock);
        display = item.owner != nullptr ? m_display : item.displayId;
    }
    const auto bounds = d.displayBounds(display);
    return bounds ? Intersect(rect, *bounds) : desktop::Rect{};
}

desktop::Rect ScreenShareWindows::GetMenuRect(ShareMenuRect& menu) {
    if (menu.fixedRect) return menu.rect;
    desktop::IDesktop& d = *m_desktop;
    const desktop::Point position =
        desktop::axPoint(d, menu.element, desktop::ax::kPosition).value_or(desktop::Point{});
    const desktop::Size size = desktop::axSize(d, menu.element, desktop::ax::kSize).value_or(desktop::Size{});
    menu.rect = {static_cast<int64_t>(position.x), static_cast<int64_t>(position.y), static_cast<int64_t>(size.width),
                 static_cast<int64_t>(size.height)};
    return menu.rect;
}

bool ScreenShareWindows::OnMainDisplay() {
    const auto displays = m_desktop->activeDisplays();
    return !displays.empty() && displays.front().id == m_display;
}

void ScreenShareWindows::Fill(const desktop::Rect& rect, desktop::RgbaImage& grab) {
    const GrabSpan span = SpanOf(rect, m_captureRect, grab);
    for (int y = span.y0; y < span.y1; ++y)
        for (int x = span.x0; x < span.x1; ++x)
            std::memcpy(grab.row(y) + size_t(x) * desktop::RgbaImage::kBytesPerPixel, kBackground, 4);
}

void ScreenShareWindows::MaskArea(const desktop::Rect& rect, desktop::RgbaImage& grab) {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    const GrabSpan span = SpanOf(rect, m_captureRect, grab);
    // A white cell crossed corner to corner by two blue diagonals, tiled from the grab's origin.
    for (int y = span.y0; y < span.y1; ++y)
        for (int x = span.x0; x < span.x1; ++x) {
            const int i = x % kMaskCell, j = y % kMaskCell;
            const bool diagonal = i == j || i == kMaskCell - 1 - j;
            std::memcpy(grab.row(y) + size_t(x) * desktop::RgbaImage::kBytesPerPixel, diagonal ? kMaskBlue : kMaskWhite,
                        4);
        }
}

std::optional<desktop::Rect> ScreenShareWindows::MeetingFirstWindow() {
    for (const desktop::WindowInfo& window : m_desktop->onScreenWindows())
        if (SameName(window.ownerName, kMeetingApplication)) return window.bounds;
    return std::nullopt;
}

void ScreenShareWindows::MaskAppFirstWindow(desktop::RgbaImage& grab) {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    const std::optional<desktop::Rect> window = MeetingFirstWindow();
    if (!window) return;
    const desktop::Rect frame = Intersect(*window, m_captureRect);
    if (!frame.empty()) MaskArea(frame, grab);
}

void ScreenShareWindows::MaskMenus(const desktop::Rect& rect, desktop::RgbaImage& grab) {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    for (ShareMenuRect& menu : m_menus) {
        const desktop::Rect overlap = Intersect(GetMenuRect(menu), rect);
        if (!overlap.empty()) MaskArea(overlap, grab);
    }
}

void ScreenShareWindows::DrawWindowListImage(const desktop::Rect& rect,
                                             const std::vector<desktop::WindowNumber>& numbers,
                                             desktop::RgbaImage& grab) {
    if (rect.empty() || numbers.empty()) return;
    const auto image = m_desktop->createWindowListImage(rect, numbers);
    if (!image || image->width != rect.width || image->height != rect.height) return;
    const GrabSpan span = SpanOf(rect, m_captureRect, grab);
    const int64_t dx = m_captureRect.x - rect.x, dy = m_captureRect.y - rect.y;
    // Premultiplied pixels over what the grab holds: the areas between windows stay background.
    for (int y = span.y0; y < span.y1; ++y) {
        const uint8_t* from = image->row(static_cast<int>(y + dy)) + (span.x0 + dx) * 4;
        uint8_t* to = grab.row(y) + size_t(span.x0) * 4;
        for (int x = span.x0; x < span.x1; ++x, from += 4, to += 4) {
            const int keep = 255 - from[3];
            for (int c = 0; c < 4; ++c) to[c] = static_cast<uint8_t>(from[c] + (to[c] * keep + 127) / 255);
        }
    }
}

void ScreenShareWindows::CompositeThroughWindowList(const desktop::Rect& dirty, desktop::RgbaImage& grab,
                                                    std::vector<desktop::Rect>& grabDirty) {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    desktop::IDesktop& d = *m_desktop;
    Fill(dirty, grab);
    // The present shared windows' numbers, front to back as the window list has them.
    std::vector<desktop::WindowNumber> shared;
    size_t backmost = 0;
    for (size_t i = 0; i < m_windowListInfo.size(); ++i) {
        const bool tracked =
            std::any_of(m_trackedWindows.begin(), m_trackedWindows.end(), [&](const DesktopWindowInfo& t) {
                return t.present && t.windowNumberKnown && t.windowNumber == m_windowListInfo[i].number;
            });
        if (!tracked) continue;
        shared.push_back(m_windowListInfo[i].number);
        backmost = i;
    }
    if (!shared.empty()) {
        const bool onMain = OnMainDisplay();
        const bool ownBounds = (m_mode == kWindows || m_mode == kApplications) && !onMain;
        const int dockLevel = d.dockWindowLevel();
        const size_t start = m_compact ? m_windowListInfo.size() - 1 : backmost;
        size_t drawn = 0;  // shared windows drawn, from the backmost one
        std::vector<desktop::Rect> behind;
        for (size_t i = start + 1; i-- > 0;) {
            const desktop::WindowInfo& w = m_windowListInfo[i];
            if (w.alpha == 0 || w.layer == dockLevel) continue;
            if (m_compact && w.ownerName == kMeetingApplication) {
                // The meeting's own window is left out; the area it leaves is converted again.
                if (m_mode != kSecureFullScreen && onMain && !grabDirty.empty() &&
                    !(grabDirty.front() == m_captureRect))
                    grabDirty.back() = Union(grabDirty.back(), w.bounds);
                continue;
            }
            const desktop::Rect overlap = Intersect(w.bounds, dirty);
            if (overlap.empty()) continue;
            const auto pending = shared.end() - static_cast<std::ptrdiff_t>(drawn);
            const bool isShared = std::find(shared.begin(), pending, w.number) != pending;
            const desktop::Rect cover = ownBounds ? w.bounds : overlap;
            if (isShared) {
                ++drawn;
                if (ownBounds)
                    DrawWindowListImage(w.bounds, {w.number}, grab);
                else
                    DrawWindowListImage(overlap, shared, grab);
                behind.push_back(cover);
            } else {
                for (const desktop::Rect& r : behind) {
                    const desktop::Rect hidden = Intersect(r, cover);
                    if (!hidden.empty()) MaskArea(hidden, grab);
                }
            }
        }
    }
    const bool activeShared = IsActiveAppShared();
    if (m_mode != kFullScreen && !activeShared) MaskMenus(dirty, grab);
    MaskToastWindow(dirty, grab);
    if ((m_mode == kApplications || m_mode == kSecureFullScreen) && activeShared) ReadSharedMenus(dirty, grab);
}

void ScreenShareWindows::ReadSharedMenus(const desktop::Rect& dirty, desktop::RgbaImage& grab) {
    for (ShareMenuRect& menu : m_menus) {
        const desktop::Rect overlap = Intersect(GetMenuRect(menu), dirty);
        if (overlap.empty()) continue;
        ReadDisplay(overlap, grab);
        MaskToastWindow(overlap, grab);
    }
}

void ScreenShareWindows::ReadDisplay(const desktop::Rect& area, desktop::RgbaImage& grab) {
    desktop::Rect capture;
    desktop::DisplayId display = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(m_listLock);
        capture = m_captureRect;
        display = m_display;
    }
    const desktop::Rect inside = Intersect(area, capture);
    const auto bounds = m_desktop->displayBounds(display);
    if (inside.empty() || !bounds) return;
    const auto image = m_desktop->createDisplayImage(
        display, desktop::Rect{inside.x - bounds->x, inside.y - bounds->y, inside.width, inside.height});
    if (!image || image->width != inside.width || image->height != inside.height) return;
    const int64_t x = inside.x - capture.x, y = inside.y - capture.y;
    if (x + inside.width > grab.width || y + inside.height > grab.height) return;
    for (int row = 0; row < image->height; ++row)
        std::memcpy(grab.row(static_cast<int>(y + row)) + x * desktop::RgbaImage::kBytesPerPixel, image->row(row),
                    static_cast<size_t>(image->width) * desktop::RgbaImage::kBytesPerPixel);
}

void ScreenShareWindows::ReadDisplayWithoutMeetingWindows(const desktop::Rect& dirty, desktop::RgbaImage& grab,
                                                          std::vector<desktop::Rect>& grabDirty) {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    ReadDisplay(dirty, grab);
    const std::vector<desktop::WindowInfo> windows = m_desktop->onScreenWindows();  // front to back
    std::vector<desktop::WindowNumber> others;
    std::vector<desktop::Rect> own;
    const desktop::WindowInfo* firstOwn = nullptr;
    for (const desktop::WindowInfo& w : windows) {
        if (SameName(w.ownerName, kMeetingApplication)) {
            own.push_back(w.bounds);
            if (firstOwn == nullptr) firstOwn = &w;
        } else {
            others.push_back(w.number);
        }
    }
    // A minimised meeting window is not on screen: it has no first window then.
    const bool ownOverCapture = firstOwn != nullptr && !Intersect(firstOwn->bounds, m_captureRect).empty();
    const auto front = m_desktop->activeApplication();
    const auto displayBounds = m_desktop->displayBounds(m_display);
    // One covering window is enough: the meeting window is pushed back once a grab.
    m_ownWindowPushedBack =
        front && !SameName(front->name, kFinder) && displayBounds && ownOverCapture &&
        std::any_of(windows.begin(), windows.end(), [&](const desktop::WindowInfo& w) {
            return SameName(w.ownerName, front->name) && !SameName(w.ownerName, kMeetingApplication) &&
                   w.bounds.width >= displayBounds->width && w.bounds.height >= displayBounds->height;
        });
    if (m_ownWindowPushedBack) {
        RestackMeetingWindow(false);
        m_ownWindowWasPushedBack = true;
    }
    if (m_ownWindowWasPushedBack && !m_ownWindowPushedBack) {
        // The covering window has gone.
        RestackMeetingWindow(true);
        m_ownWindowWasPushedBack = false;
    }
    for (const desktop::Rect& bounds : own) {
        if (!grabDirty.empty() && !(grabDirty.front() == m_captureRect))
            grabDirty.back() = Union(grabDirty.back(), bounds);
        const desktop::Rect inside = Intersect(Intersect(bounds, dirty), m_captureRect);
        if (inside.empty()) continue;
        Fill(inside, grab);
        DrawWindowListImage(inside, others, grab);
    }
}

void ScreenShareWindows::CompositeThroughAccessibility(const desktop::Rect& dirty, desktop::RgbaImage& grab) {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    Fill(dirty, grab);
    const bool activeShared = IsActiveAppShared();
    for (DesktopWindowInfo& item : m_windows) {
        if (!item.shared) continue;
        desktop::Rect rect = GetItemRect(item, true);
        desktop::Rect inside = Intersect(rect, dirty);
        if (inside.empty()) continue;
        // A window being dragged: read until two reads agree (a bounded number of times).
        for (int reads = 0; reads < kMaxRectReads; ++reads) {
            const desktop::Rect again = GetItemRect(item, true);
            if (again == rect) break;
            rect = again;
            inside = Intersect(rect, dirty);
        }
        if (inside.empty()) continue;
        ReadDisplay(inside, grab);
        for (DesktopWindowInfo& other : m_windows) other.visited = false;
        ProbeOcclusion(item, inside, true, grab);
        if (m_mode != kFullScreen && !activeShared) MaskMenus(inside, grab);
        MaskToastWindow(inside, grab);
        if (m_mode == kSecureFullScreen && m_compact) MaskAppFirstWindow(grab);
        if (inside == dirty) break;
    }
    if ((m_mode == kApplications || m_mode == kSecureFullScreen) && activeShared) ReadSharedMenus(dirty, grab);
}

bool ScreenShareWindows::AcceptsRemotePointer(const desktop::Point& at) {
    desktop::IDesktop& d = *m_desktop;
    int32_t mode = kFullScreen;
    {
        std::lock_guard<std::recursive_mutex> hold(m_listLock);
        mode = m_mode;
    }
    if (mode == kFullScreen) return true;
    const desktop::AxRef element = d.elementAtPosition(at);
    if (!element) return false;
    desktop::AxRef target = WindowOfElement(element);
    if (!target) {
        if (mode == kWindows) return false;
        const std::string role = desktop::axString(d, element, desktop::ax::kRole).value_or(std::string());
        const desktop::AxRef parent = desktop::axElement(d, element, desktop::ax::kParent);
        if (role == desktop::ax::kRoleMenuItem && parent &&
            desktop::axString(d, parent, desktop::ax::kRole).value_or(std::string()) == desktop::ax::kRoleMenu) {
            target = parent;
        } else if (role == desktop::ax::kRoleMenu) {
            target = element;
        } else if (role == desktop::ax::kRoleDockItem) {
            return mode == kSecureFullScreen && !appList(1).empty();
        } else {
            return (role == desktop::ax::kRoleMenuBar || role == desktop::ax::kRoleMenuBarItem) && IsActiveAppShared();
        }
    }
    {
        std::lock_guard<std::recursive_mutex> hold(m_listLock);
        for (const DesktopWindowInfo& item : m_windows)
            if (item.shared && desktop::sameElement(item.element, target)) return true;
        for (const ShareMenuRect& menu : m_menus)
            if (desktop::sameElement(menu.element, target)) return true;
    }
    if (mode != kApplications && mode != kSecureFullScreen) return false;
    // The system's own menus and status items.
    const desktop::AxRef owner = desktop::axElement(d, target, desktop::ax::kParent);
    return owner && desktop::axString(d, owner, desktop::ax::kTitle).value_or(std::string()) == kSystemUiServer;
}

desktop::AxRef ScreenShareWindows::WindowOfElement(const desktop::AxRef& element) {
    desktop::IDesktop& d = *m_desktop;
    desktop::AxRef at = element;
    for (int depth = 0; at && depth < kMaxTreeDepth; ++depth) {
        if (desktop::axString(d, at, desktop::ax::kRole) == std::string(desktop::ax::kRoleWindow)) return at;
        if (depth == 0) {
            if (desktop::AxRef window = desktop::axElement(d, at, desktop::ax::kWindow)) return window;
        }
        at = desktop::axElement(d, at, desktop::ax::kParent);
    }
    return nullptr;
}

void ScreenShareWindows::ProbeOcclusion(DesktopWindowInfo& item, const desktop::Rect& rect, bool topLevel,
                                        desktop::RgbaImage& grab) {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    std::vector<desktop::Rect> reads, masks;
    Probe(item, rect, topLevel, reads, masks);
    for (const desktop::Rect& r : reads) ReadDisplay(r, grab);
    for (const desktop::Rect& r : masks) MaskArea(r, grab);
}

void ScreenShareWindows::Probe(DesktopWindowInfo& item, desktop::Rect rect, bool topLevel,
                               std::vector<desktop::Rect>& reads, std::vector<desktop::Rect>& masks) {
    desktop::IDesktop& d = *m_desktop;
    rect = Intersect(rect, m_captureRect);
    item.visited = true;
    if (rect.empty()) return;
    for (DesktopWindowInfo& other : m_windows) {
        if (sameElement(other.element, item.element)) continue;
        const desktop::Rect q = Intersect(GetItemRect(other, true), rect);
        if (q.empty()) continue;
        const std::string otherTitle = desktop::axString(d, other.element, desktop::ax::kTitle).value_or("");
        constexpr int64_t kInset = 5;
        const desktop::Point probes[4] = {
            {double(q.x + kInset), double(q.y + kInset)},
            {double(q.x + q.width - kInset), double(q.y + kInset)},
            {double(q.x + kInset), double(q.y + q.height - kInset)},
            {double(q.x + q.width - kInset), double(q.y + q.height - kInset)},
        };
        bool own = false, seenOther = false, third = false;
        for (const desktop::Point& probe : probes) {
            const desktop::AxRef window = WindowOfElement(d.elementAtPosition(probe));
            if (!window) continue;
            if (sameElement(window, item.element)) {
                own = true;
            } else if (sameElement(window, other.element)) {
                seenOther = true;
            } else {
                const std::string title = desktop::axString(d, window, desktop::ax::kTitle).value_or("");
                if (!otherTitle.empty() && title == otherTitle)
                    seenOther = true;
                else
                    third = true;
            }
        }
        if (third) {
            if (seenOther) (other.shared ? reads : masks).push_back(q);
            if (!other.visited) Probe(other, q, false, reads, masks);
        } else if (seenOther) {
            if (!other.shared)
                masks.push_back(q);
            else if (!topLevel)
                reads.push_back(q);
        } else if (own && !topLevel) {
            (item.shared ? reads : masks).push_back(q);
        }
    }
}

void ScreenShareWindows::BuildShareLists(ShareLists& lists, bool simplifiedSharing) {
    lists.windowList.clear();
    lists.applicationList.clear();
    desktop::IDesktop& d = *m_desktop;
    if (simplifiedSharing || !d.accessibilityEnabled()) return;
    std::vector<AppListInfo> allow, deny;
    {
        std::lock_guard<std::mutex> hold(m_sharedAppsLock);
        allow = m_allowList;
        deny = m_denyList;
    }
    for (const desktop::RunningApplication& app : d.launchedApplications()) {
        if (!allow.empty() && !IsNameInList(allow, app.name)) continue;
        if (!deny.empty() && IsNameInList(deny, app.name)) continue;
        const desktop::AxRef element = d.applicationElement(app.pid);
        if (!element) continue;
        const auto appWindows = desktop::axList(d, element, desktop::ax::kWindows);
        std::shared_ptr<const desktop::RgbaImage> icon;
        if (auto image = d.applicationIcon(app.pid))
            icon = std::make_shared<const desktop::RgbaImage>(std::move(*image));
        if (appWindows) {
            for (const desktop::AxRef& window : *appWindows) {
                const auto title = desktop::axString(d, window, desktop::ax::kTitle);
                if (!title || title->empty() || *title == kWord) continue;
                DesktopWindowInfo item;
                // A name of one character says nothing: the application's stands for it.
                item.name = title->size() <= 1 ? app.name : *title;
                item.element = window;
                item.icon = icon;
                item.pid = app.pid;
                item.owner = m_owner;
                lists.windowList.insert(lists.windowList.begin(), std::move(item));
            }
        }
        if (appWindows && !appWindows->empty()) {
            ApplicationInfo info;
            info.name = app.name;
            info.element = element;
            info.pid = app.pid;
            info.icon = icon;
            lists.applicationList.insert(lists.applicationList.begin(), std::move(info));
        }
    }
}

int32_t ScreenShareWindows::SetChosenWindows(std::vector<DesktopWindowInfo>& windows,
                                             const std::vector<int32_t>& selection) {
    std::lock_guard<std::mutex> hold(m_allowedWindowsLock);
    m_allowedWindows.clear();
    int32_t count = 0;
    for (size_t i = 0; i < windows.size() && i < selection.size(); ++i) {
        DesktopWindowInfo& item = windows[i];
        if (selection[i] < 1) {
            item.shared = false;
            continue;
        }
        item.shared = true;
        DesktopWindowInfo copy;
        copy.name = item.name;
        copy.element = item.element;
        copy.pid = item.pid;
        copy.shared = true;
        m_allowedWindows.insert(m_allowedWindows.begin(), std::move(copy));
        ++count;
    }
    return count;
}

void ScreenShareWindows::SetChosenApps(std::vector<ApplicationInfo>& applications,
                                       const std::vector<int32_t>& selection) {
    std::lock_guard<std::mutex> hold(m_sharedAppsLock);
    m_sharedApps.clear();
    for (size_t i = 0; i < applications.size() && i < selection.size(); ++i) {
        ApplicationInfo& app = applications[i];
        app.chosen = selection[i] >= 1;
        if (!app.chosen) continue;
        ApplicationInfo copy;
        copy.name = app.name;
        copy.element = app.element;
        copy.pid = app.pid;
        copy.chosen = true;
        m_sharedApps.insert(m_sharedApps.begin(), std::move(copy));
    }
}

void ScreenShareWindows::ClearChosenWindows() {
    std::lock_guard<std::mutex> hold(m_allowedWindowsLock);
    m_allowedWindows.clear();
}

int32_t ScreenShareWindows::allowedWindowCount() {
    std::lock_guard<std::mutex> hold(m_allowedWindowsLock);
    return static_cast<int32_t>(m_allowedWindows.size());
}

void ScreenShareWindows::ClearChosenApps() {
    std::lock_guard<std::mutex> hold(m_sharedAppsLock);
    m_sharedApps.clear();
}

bool ScreenShareWindows::HasChosenApps() {
    std::lock_guard<std::mutex> hold(m_sharedAppsLock);
    return !m_sharedApps.empty();
}

std::vector<DesktopWindowInfo> ScreenShareWindows::windows() {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    return m_windows;
}

std::vector<DesktopWindowInfo> ScreenShareWindows::trackedWindows() {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    return m_trackedWindows;
}

std::vector<ShareMenuRect> ScreenShareWindows::menus() {
    std::lock_guard<std::recursive_mutex> hold(m_listLock);
    return m_menus;
}
