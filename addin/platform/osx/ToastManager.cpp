#include "platform/osx/ToastManager.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/PlayerHost/CoreGlobals.h"
#include "platform/PlatformClock.h"

namespace {

constexpr const char* kTargetNames[] = {"button1", "button2", "message", "close_button"};
constexpr int32_t kStackDepth = 4;

uint32_t Now() { return static_cast<uint32_t>(GetTickMillis()); }

int32_t TargetIndex(const char* name) {
    for (int32_t i = 0; i < 4; ++i)
        if (std::string(kTargetNames[i]) == name) return i;
    return -1;
}

}  // namespace

const char* ToastTargetName(int32_t index) { return index >= 0 && index < 4 ? kTargetNames[index] : "none"; }

PlatformToastWindow::~PlatformToastWindow() {
    if (owner != nullptr) owner->ToastDestroyed(this, ownerHeld);
}

void PlatformToastWindow::SetTitleColor(uint32_t c) {
    titleColorBytes[0] = c & 0xFF;
    titleColorBytes[1] = c >> 8 & 0xFF;
    titleColorBytes[2] = c >> 16 & 0xFF;
    titleRed = float(c >> 16 & 0xFF) / 256;
    titleGreen = float(c >> 8 & 0xFF) / 256;
    titleBlue = float(c & 0xFF) / 256;
}

uint32_t PlatformToastWindow::TitleColor() const {
    return uint32_t(titleColorBytes[0]) | uint32_t(titleColorBytes[1]) << 8 | uint32_t(titleColorBytes[2]) << 16;
}

ToastManager::ToastManager(ToastDisplay* display, int32_t top, int32_t right, int32_t bottom, CoreGlobals* globals)
    : m_display(display), m_globals(globals), m_right(right), m_top(top), m_bottom(bottom) {}

ToastManager::~ToastManager() {
    std::vector<PlatformToastWindow*> doomed;
    {
        TMutexLocker locker(&m_lock);
        for (PlatformToastWindow* t = m_head; t != nullptr; t = t->older) doomed.push_back(t);
        m_head = nullptr;
        m_entered = nullptr;
        m_count = 0;
    }
    // Their owners hear of it outside the lock.
    for (PlatformToastWindow* t : doomed) delete t;
}

bool ToastManager::InList(const PlatformToastWindow* toast) const {
    for (const PlatformToastWindow* t = m_head; t != nullptr; t = t->older)
        if (t == toast) return true;
    return false;
}

void ToastManager::Unlink(PlatformToastWindow* toast) {
    if (toast->newer != nullptr)
        toast->newer->older = toast->older;
    else
        m_head = toast->older;
    if (toast->older != nullptr) toast->older->newer = toast->newer;
    toast->older = toast->newer = nullptr;
    if (m_entered == toast) m_entered = nullptr;
    --m_count;
}

void ToastManager::ShowToast(PlatformToastWindow* toast) {
    if (toast == nullptr) return;
    TMutexLocker locker(&m_lock);
    // Shown again while still listed: it moves to the head, so it is listed (and drawn) once.
    if (InList(toast)) Unlink(toast);
    toast->startTime = Now();
    toast->hovered = false;
    toast->state = PlatformToastWindow::kAppearing;
    toast->y = 0;
    toast->height = 0;
    toast->pendingClick = -1;
    toast->fresh = false;
    toast->sequence = m_nextSequence++;
    toast->older = m_head;
    toast->newer = nullptr;
    if (m_head != nullptr) m_head->newer = toast;
    m_head = toast;
    m_relayout = true;
    if (toast->type == PlatformToastWindow::kTimer) m_hasTimerToast = true;
    ++m_count;
}

void ToastManager::StartHiding(PlatformToastWindow* toast, uint32_t now) {
    if (toast->fresh) {
        toast->state = PlatformToastWindow::kClosed;
    } else {
        toast->state = PlatformToastWindow::kHiding;
        toast->startTime = now;
        toast->pendingClick = -1;
    }
}

void ToastManager::HideToast(PlatformToastWindow* toast) {
    if (toast == nullptr) return;
    TMutexLocker locker(&m_lock);
    StartHiding(toast, Now());
    m_relayout = true;
}

bool ToastManager::RemoveToast(PlatformToastWindow* toast, bool destroy) {
    {
        TMutexLocker locker(&m_lock);
        if (toast == nullptr || !InList(toast)) return false;
        Unlink(toast);
        m_relayout = true;
    }
    if (destroy) delete toast;
    return true;
}

void ToastManager::ForgetPlayer(CorePlayer* player) {
    std::vector<PlatformToastWindow*> doomed;
    {
        TMutexLocker locker(&m_lock);
        for (PlatformToastWindow* t = m_head; t != nullptr;) {
            PlatformToastWindow* older = t->older;
            if (t->player == player) {
                Unlink(t);
                doomed.push_back(t);
            }
            t = older;
        }
        m_relayout = true;
    }
    for (PlatformToastWindow* t : doomed) delete t;
}

void ToastManager::DeliverToastClicks(CorePlayer* player) {
    // One click at a time, found again after each dispatch: the handler may show, hide or drop
    // toasts, and a collection may take other owners.
    for (;;) {
        ToastOwner* owner = nullptr;
        int32_t target = -1;
        {
            TMutexLocker locker(&m_lock);
            PlatformToastWindow* t = m_head;
            while (t != nullptr && (t->player != player || t->pendingClick < 0)) t = t->older;
            if (t == nullptr) return;
            target = t->pendingClick;
            t->pendingClick = -1;
            owner = t->owner;
        }
        // The target the click was recorded on, not where the pointer went since.
        if (owner != nullptr) owner->DispatchToastClick(ToastTargetName(target));
    }
}

void ToastManager::LayoutPass() {
    double px = -1, py = -1;
    if (m_display == nullptr || !m_display->PointerPosition(&px, &py)) px = py = -1;
    std::vector<PlatformToastWindow*> doomed;
    ToastScene scene;
    {
        TMutexLocker locker(&m_lock);
        if (!m_relayout && !m_hasTimerToast) return;
        m_relayout = false;
        m_hasTimerToast = false;
        // The pointer against the panels' bottoms: in the window, which may sit above a palette.
        const double pointerY = py - m_windowY;
        int32_t total = 0;
        bool newerHovered = false;
        for (PlatformToastWindow* t = m_head; t != nullptr;) {
            const uint32_t now = Now();
            if (!t->hasView) {
                t->hasView = true;
                t->viewY = t->y;
                t->viewHeight = kPanelHeight;
            }
            const uint32_t elapsed = now - t->startTime;
            uint32_t h = elapsed;
            if (elapsed > kSlideMillis) {
                h = kSlideMillis;
                if (t->state == PlatformToastWindow::kAppearing) t->state = PlatformToastWindow::kShown;
                if (t->state == PlatformToastWindow::kHiding) t->state = PlatformToastWindow::kClosed;
            }
            switch (t->state) {
            case PlatformToastWindow::kAppearing: t->height = int32_t(h * kPanelHeight / kSlideMillis); break;
            case PlatformToastWindow::kShown: t->height = kPanelHeight; break;
            case PlatformToastWindow::kHiding:
                t->height = kPanelHeight - int32_t(h * kPanelHeight / kSlideMillis);
                break;
            default: t->height = 0; break;
            }
            if (t->type == PlatformToastWindow::kTimer && t->state == PlatformToastWindow::kShown) {
                t->hovered = pointerY > t->y && pointerY < t->y + t->height && px > m_right - kPanelWidth;
                if (t->visible && !t->hovered && !newerHovered) {
                    if (t->period < elapsed) {
                        StartHiding(t, now);
                        m_relayout = true;
                    }
                } else {
                    // Resting on it (or on a newer toast) restarts the full period.
                    t->startTime = now;
                    if (t->hovered) newerHovered = true;
                }
                m_hasTimerToast = true;
            }
            if (t->state != PlatformToastWindow::kShown) m_relayout = true;
            total += t->height;
            PlatformToastWindow* older = t->older;
            if (t->state == PlatformToastWindow::kClosed) {
                Unlink(t);
                doomed.push_back(t);
            }
            t = older;
        }

        int32_t reserved = 0;
        const bool besidePalette = m_avoidX + m_avoidWidth > m_right - kPanelWidth;
        CoreGlobals* globals = m_globals != nullptr ? m_globals : CoreGlobals::Instance();
        const bool palette = globals != nullptr && globals->paletteMode.load();
        if (palette && m_avoidHeight > 0 && besidePalette) reserved = globals->paletteHeight.load();
        m_halfHeight = int32_t((m_bottom - reserved - m_top) * 0.5);
        m_maxHeight = int32_t(std::floor(double(m_halfHeight) / kPanelHeight)) * kPanelHeight;
        m_windowHeight = std::min(m_maxHeight, total);

        PlatformToastWindow* oldest = m_head;
        while (oldest != nullptr && oldest->older != nullptr) oldest = oldest->older;
        int32_t offset = 0;
        int32_t laidOut = 0;
        for (PlatformToastWindow* t = oldest; t != nullptr; t = t->newer) {
            const bool covered = offset >= m_windowHeight && t->newer != nullptr && t->newer->height == kPanelHeight;
            if (covered || (t->height == 0 && t->type == PlatformToastWindow::kInput)) {
                t->visible = false;
                continue;
            }
            t->visible = true;
            t->y = offset;
            t->viewY = offset;
            t->viewHeight = t->height;
            t->stacked = false;
            if (m_count > kStackDepth && offset >= kStackDepth * kPanelHeight && laidOut >= kStackDepth &&
                t->older != nullptr) {
                // The overflow goes over the panel laid out before it.
                offset -= t->height;
                t->viewY = offset;
                t->y = (kStackDepth - 1) * kPanelHeight;
                t->stacked = true;
            } else if (m_count > kStackDepth) {
                offset += kPanelHeight - t->height;
            }
            offset += t->height;
            ++laidOut;
        }

        m_windowY = 0;
        if (palette && m_windowHeight > m_avoidY && besidePalette) m_windowY = int32_t(m_avoidY + m_avoidHeight);
        scene = SceneLocked();
    }
    for (PlatformToastWindow* t : doomed) delete t;
    if (m_display != nullptr) m_display->Present(scene);
}

ToastScene ToastManager::SceneLocked() const {
    ToastScene scene;
    scene.shown = m_count > 0;
    scene.x = m_right - kPanelWidth;
    scene.y = m_windowY;
    scene.width = kPanelWidth;
    scene.height = m_windowHeight;
    PlatformToastWindow* oldest = m_head;
    while (oldest != nullptr && oldest->older != nullptr) oldest = oldest->older;
    for (const PlatformToastWindow* t = oldest; t != nullptr; t = t->newer) {
        if (!t->visible || !t->hasView || t->viewHeight <= 0) continue;
        ToastPanel panel;
        panel.y = t->viewY;
        panel.height = t->viewHeight;
        panel.title = t->title;
        panel.message = t->message;
        panel.firstButtonLabel = t->firstButtonLabel;
        panel.secondButtonLabel = t->secondButtonLabel;
        panel.input = t->type == PlatformToastWindow::kInput;
        panel.stacked = t->stacked;
        panel.messageInBlue = t->messageHighlight && t->target == "message";
        panel.red = t->titleRed;
        panel.green = t->titleGreen;
        panel.blue = t->titleBlue;
        scene.panels.push_back(std::move(panel));
    }
    return scene;
}

void ToastManager::HitTest(double x, double y, bool down) {
    TMutexLocker locker(&m_lock);
    for (PlatformToastWindow* t = m_head; t != nullptr; t = t->older) {
        if (t->state > PlatformToastWindow::kShown || !t->visible) continue;
        const double b = t->y;
        t->hovered = b <= y && y <= b + t->height;
        // The toast under the pointer is the one a mouse exit clears.
        if (t->hovered) m_entered = t;
        const char* target = "none";
        if (b + 4 < y && y < b + 30) {
            if (11 <= x && x <= 69)
                target = "button1";
            else if (91 <= x && x <= 149)
                target = "button2";
        } else if (7 <= x && x <= 153) {
            if (b + 20 < y && y < b + 85 && t->messageClickable)
                target = "message";
            else if (b + 74 <= y && y <= b + 86 && 143 <= x && x <= 153)
                target = "close_button";
        }
        // The window redraws at the next pass: nothing drawn here depends on the hover target.
        t->target = target;
        const int32_t index = TargetIndex(target);
        if (index < 0) continue;
        if (down) {
            t->startTime = Now();
            t->pendingClick = index;
        }
        return;
    }
}

void ToastManager::MouseExited() {
    TMutexLocker locker(&m_lock);
    if (m_entered == nullptr) return;
    m_entered->hovered = false;
    m_entered->target = "none";
    m_entered->pendingClick = -1;
    m_entered = nullptr;
}

void ToastManager::SetAnchorFrame(double x, double y, double width, double height) {
    TMutexLocker locker(&m_lock);
    m_avoidX = x;
    m_avoidY = m_bottom - (y + height);
    m_avoidWidth = width;
    m_avoidHeight = height;
    m_relayout = true;
}

std::vector<PlatformToastWindow*> ToastManager::Toasts() const {
    TMutexLocker locker(&m_lock);
    std::vector<PlatformToastWindow*> all;
    for (PlatformToastWindow* t = m_head; t != nullptr; t = t->older) all.push_back(t);
    return all;
}

int32_t ToastManager::count() const {
    TMutexLocker locker(&m_lock);
    return m_count;
}

int32_t ToastManager::windowHeight() const {
    TMutexLocker locker(&m_lock);
    return m_windowHeight;
}
