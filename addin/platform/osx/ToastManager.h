#pragma once
// The process's toast notices: the toast records, their stack in one window at the bottom right of
// the first display, the 300 ms slide in and out, the expiry of "timer" toasts and the targets of
// clicks. Everything runs on the main thread; the manager's lock guards the list nevertheless.
// The window itself is the program's (ToastDisplay): after each pass the manager hands it what to
// show, outside the lock, and it reports the pointer back through the mouse entries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/TMutex.h"
#include "platform/osx/PlatformGlobals.h"

class CoreGlobals;
class CorePlayer;
class PlatformToastWindow;

// The script object that owns a toast.
class ToastOwner {
public:
    virtual ~ToastOwner() = default;
    // A "click" on the toast naming its target; main thread, no lock held.
    virtual void DispatchToastClick(const char* target) = 0;
    // The toast is being deleted: forget it, and give back the hold taken for it when `held`.
    virtual void ToastDestroyed(PlatformToastWindow* toast, bool held) = 0;
};

class PlatformToastWindow {
public:
    static constexpr int32_t kInput = 0;
    static constexpr int32_t kTimer = 1;
    enum State : int32_t { kIdle = 0, kAppearing = 1, kShown = 2, kHiding = 3, kClosed = 4 };

    PlatformToastWindow(CorePlayer* player, ToastOwner* owner) : player(player), owner(owner) {}
    ~PlatformToastWindow();
    PlatformToastWindow(const PlatformToastWindow&) = delete;
    PlatformToastWindow& operator=(const PlatformToastWindow&) = delete;

    // The title bar's colour as 0xRRGGBB: the stored bytes and the colour drawn.
    void SetTitleColor(uint32_t rgb);
    uint32_t TitleColor() const;

    CorePlayer* player;
    std::optional<std::string> message;
    std::optional<std::string> firstButtonLabel;
    std::optional<std::string> secondButtonLabel;
    std::string title = "Velnor Quenth";
    int32_t type = kInput;
    uint32_t period = 2000;
    uint8_t titleColorBytes[3] = {0xA8, 0x7C, 0x63};  // blue, green, red
    bool messageClickable = true;
    ToastOwner* owner;
    // The owner holds its script object while this toast lives (a "timer" toast).
    bool ownerHeld = false;
    uint32_t startTime = 0;
    int32_t state = kIdle;
    int32_t y = 0;       // bottom of the panel in the window, y upward
    int32_t height = 0;  // visible height, 0..90
    int32_t pendingClick = -1;
    int32_t sequence = 0;
    bool fresh = true;
    std::string target = "none";
    bool visible = true;
    bool hovered = false;
    bool messageHighlight = false;
    float titleRed = 85.0f / 256;
    float titleGreen = 168.0f / 256;
    float titleBlue = 124.0f / 256;
    // The panel's frame in the window once laid out: bottom and height.
    bool hasView = false;
    int32_t viewY = 0;
    int32_t viewHeight = 0;
    bool stacked = false;
    PlatformToastWindow* older = nullptr;
    PlatformToastWindow* newer = nullptr;
};

// One panel as the window draws it.
struct ToastPanel {
    int32_t y = 0;       // bottom in the window, y upward
    int32_t height = 0;  // visible part, from the panel's top
    std::string title;
    std::optional<std::string> message;
    std::optional<std::string> firstButtonLabel;
    std::optional<std::string> secondButtonLabel;
    bool input = true;
    bool stacked = false;
    bool messageInBlue = false;
    float red = 0, green = 0, blue = 0;
};

// What the window shows after a pass: its frame on the screen (bottom-left corner, y upward from
// the screen's bottom) and the visible panels, oldest first (a stacked panel over the one before).
struct ToastScene {
    bool shown = false;
    int32_t x = 0, y = 0, width = 160, height = 0;
    std::vector<ToastPanel> panels;
};

class ToastDisplay {
public:
    virtual ~ToastDisplay() = default;
    // The pointer on the screen, y upward from the screen's bottom; false when it is unknown.
    virtual bool PointerPosition(double* x, double* y) = 0;
    virtual void Present(const ToastScene& scene) = 0;
};

class ToastManager final : public ToastWindow {
public:
    static constexpr int32_t kPanelWidth = 160;
    static constexpr int32_t kPanelHeight = 90;
    static constexpr uint32_t kSlideMillis = 300;

    // The first display's top, right and bottom edges (top-left origin); the globals give the
    // palette form (null: the process's).
    ToastManager(ToastDisplay* display, int32_t top, int32_t right, int32_t bottom, CoreGlobals* globals);
    // Deletes every toast of the list.
    ~ToastManager() override;
    ToastManager(const ToastManager&) = delete;
    ToastManager& operator=(const ToastManager&) = delete;

    void ShowToast(PlatformToastWindow* toast);
    void HideToast(PlatformToastWindow* toast);
    // Unlinks a toast of the list (and deletes it when asked); false for one not in the list.
    bool RemoveToast(PlatformToastWindow* toast, bool destroy);
    // Clicks recorded on the player's toasts reach their owners.
    void DeliverToastClicks(CorePlayer* player);
    // Deletes the player's toasts of the list (the player's script host is going).
    void ForgetPlayer(CorePlayer* player);

    // The 50 ms pass: animation, expiry, layout, the window's frame and its panels.
    void LayoutPass();
    // The pointer in window coordinates (y upward from the window's bottom).
    void MouseMoved(double x, double y) { HitTest(x, y, false); }
    void MouseDown(double x, double y) { HitTest(x, y, true); }
    void MouseExited();

    // The player window's frame (pixels, y downward): the toasts keep above a palette there.
    void SetAnchorFrame(double x, double y, double width, double height) override;

    // Newest first.
    std::vector<PlatformToastWindow*> Toasts() const;
    int32_t count() const;
    int32_t windowHeight() const;

private:
    void HitTest(double x, double y, bool down);
    void StartHiding(PlatformToastWindow* toast, uint32_t now);
    void Unlink(PlatformToastWindow* toast);
    bool InList(const PlatformToastWindow* toast) const;
    ToastScene SceneLocked() const;

    mutable TMutex m_lock;
    ToastDisplay* m_display;
    CoreGlobals* m_globals;
    PlatformToastWindow* m_head = nullptr;
    PlatformToastWindow* m_entered = nullptr;
    bool m_relayout = false;
    bool m_hasTimerToast = false;
    int32_t m_count = 0;
    int32_t m_nextSequence = 1;
    int32_t m_halfHeight = 0;
    int32_t m_maxHeight = 0;
    int32_t m_right, m_top, m_bottom;
    int32_t m_windowHeight = 0;
    int32_t m_windowY = 0;
    // The player window's frame, y upward from the screen's bottom.
    double m_avoidX = 0, m_avoidY = 0, m_avoidWidth = 0, m_avoidHeight = 0;
};

// The names of the click targets by index (0 button1 .. 3 close_button).
const char* ToastTargetName(int32_t index);
