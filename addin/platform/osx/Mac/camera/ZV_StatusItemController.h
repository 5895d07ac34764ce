#pragma once
// The sharing status item: while the screen camera captures, a menu that pauses and resumes,
// changes the shared display, asks for another window, stops sharing, stops a participant's
// remote control and opens help. It keeps display state only; every choice goes, as its tag, to
// the screen device's callback. The glue below is how the device makes, updates and removes it.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The active displays and the shared one, as the screen device hands them over.
struct SharingDisplayInfo {
    static constexpr uint32_t kMaxDisplays = 20;
    uint32_t numDisplays = 0;
    uint32_t displayIDs[kMaxDisplays] = {};
    uint32_t currentlySharedDisplay = 0;
};

struct StatusMenuItem {
    int32_t tag = -1;  // -1: a separator
    std::string title;
    bool enabled = true;
    bool checked = false;
    std::vector<StatusMenuItem> submenu;
};

class ZV_StatusItemController;

// Where the item shows on the desktop: the program installs one when it runs on a display; without
// one the item is this model only. Show is called when the item is made, Hide before it goes.
class StatusItemView {
public:
    virtual ~StatusItemView() = default;
    virtual void Show(ZV_StatusItemController* item) = 0;
    virtual void Hide(ZV_StatusItemController* item) = 0;
};

class ZV_StatusItemController {
public:
    using Callback = void (*)(void* caller, int32_t tag);
    enum Tag : int32_t {
        kPauseTag = 0,
        kDisplaysTag = 2,
        kChooseWindowTag = 3,
        kStopSharingTag = 4,
        kStopControlTag = 5,
        kHelpTag = 7,
        kFirstDisplayTag = 8,
    };
    static constexpr int32_t kNoStatusItem = -4960;
    static constexpr double kSquareLength = -2;
    static constexpr double kVariableLength = -1;

    ZV_StatusItemController();
    // An item dropped while shown leaves the desktop too.
    ~ZV_StatusItemController();

    int32_t createStatusItem();
    void removeStatusItem();
    void handleMenuSelection(int32_t tag);
    // Before the menu opens: every entry's state, titles and check marks.
    void validateMenuItems();
    void setDoingCapture(int32_t state);
    void setPauseEnabled(bool enabled) { mPauseEnabled = enabled; }
    void setSharingMonitor(bool sharing) { mSharingMonitor = sharing; }
    void setDisplayInfo(const SharingDisplayInfo& info) { mDisplayInfo = info; }
    void setCallback(Callback callback) { mCallback = callback; }
    void setCaller(void* caller) { mCallerRef = caller; }
    void setAppShareName(bool sharingControl, const std::string& name);

    // The item as shown: present, its length, icon or title, tooltip, and its menu.
    bool hasStatusItem() const { return mStatusItem; }
    double length() const { return m_length; }
    const std::string& iconPath() const { return m_iconPath; }
    const std::string& title() const { return m_title; }
    const std::string& toolTip() const { return m_toolTip; }
    std::vector<StatusMenuItem>& menu() { return m_menu; }
    // The entry with the tag (in the submenu too), or null.
    StatusMenuItem* item(int32_t tag);
    int32_t captureState() const { return mCaptureState; }

    // Where the item's icon is looked for; the main bundle's resources unless a test sets it.
    static std::string s_resourceFolder;
    // The desktop's view of every item, or null.
    static inline StatusItemView* s_view = nullptr;

private:
    void addStatusMenuItem(const std::string& itemName, int32_t tag, int32_t offset);
    void addDisplaySubmenu(int32_t offset);
    void insert(int32_t index, StatusMenuItem item);

    bool mStatusItem = false;
    Callback mCallback = nullptr;
    void* mCallerRef = nullptr;
    int32_t mCaptureState = 1;
    bool mPauseChanged = false;
    bool mPauseEnabled = true;
    std::string mAppShareName;
    bool mHasAppShareName = false;
    bool mSharingControl = false;
    bool mAppShareChanged = false;
    bool mSharingMonitor = false;
    SharingDisplayInfo mDisplayInfo;
    double m_length = 0;
    std::string m_iconPath;
    std::string m_title;
    std::string m_toolTip;
    std::vector<StatusMenuItem> m_menu;
};

// The screen device's side: the slot holds its controller, or null.
using StatusItemHandle = std::unique_ptr<ZV_StatusItemController>;
int32_t StatusItemCreate(StatusItemHandle* slot, void* caller, ZV_StatusItemController::Callback callback,
                         bool pauseEnabled, bool sharingMonitor, const SharingDisplayInfo* info);
void StatusItemSetCapturing(StatusItemHandle* slot, int32_t state);
void StatusItemSetAppShareName(StatusItemHandle* slot, const std::string& name);
void StatusItemSetDisplayInfo(StatusItemHandle* slot, const SharingDisplayInfo* info);
void StatusItemRemove(StatusItemHandle* slot);
void StatusItemClear(StatusItemHandle* slot);
