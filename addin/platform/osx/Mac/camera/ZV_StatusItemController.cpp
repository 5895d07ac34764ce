#include "platform/osx/Mac/camera/ZV_StatusItemController.h"

#include <algorithm>
#include <filesystem>

#include "mac/NSBundle.h"

namespace {

constexpr const char kPauseTitle[] = "Pause and Annotate";
constexpr const char kResumeTitle[] = "Resume Sharing";
constexpr const char kStopControlTitle[] = "Stop Control";
constexpr int32_t kPaused = 2;

// The icon resource "icon" of type "tiff", else "icon.tiff" in the resource folder; empty when it
// is not there.
std::string IconPath() {
    std::string folder = ZV_StatusItemController::s_resourceFolder;
    if (folder.empty()) {
        if (auto found = NSBundle::mainBundle().pathForResource("icon", "tiff")) return *found;
        folder = NSBundle::mainBundle().resourcePath();
    }
    std::error_code error;
    const std::string path = folder + "/icon.tiff";
    return std::filesystem::is_regular_file(path, error) ? path : std::string();
}

}  // namespace

std::string ZV_StatusItemController::s_resourceFolder;

ZV_StatusItemController::ZV_StatusItemController() = default;

ZV_StatusItemController::~ZV_StatusItemController() {
    if (mStatusItem && s_view != nullptr) s_view->Hide(this);
}

void ZV_StatusItemController::insert(int32_t index, StatusMenuItem item) {
    const auto at = static_cast<size_t>(std::clamp<int32_t>(index, 0, static_cast<int32_t>(m_menu.size())));
    m_menu.insert(m_menu.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

void ZV_StatusItemController::addStatusMenuItem(const std::string& itemName, int32_t tag, int32_t offset) {
    StatusMenuItem item;
    item.tag = tag;
    item.title = itemName;
    insert(tag - offset, std::move(item));
}

void ZV_StatusItemController::addDisplaySubmenu(int32_t offset) {
    StatusMenuItem item;
    item.tag = kDisplaysTag;
    item.title = "Change Shared Display";
    for (uint32_t i = 0; i < mDisplayInfo.numDisplays && i < SharingDisplayInfo::kMaxDisplays; ++i) {
        StatusMenuItem display;
        display.tag = kFirstDisplayTag + static_cast<int32_t>(i);
        display.title = i == 0 ? std::string("Main Display") : "Display " + std::to_string(i + 1);
        item.submenu.push_back(std::move(display));
    }
    insert(kDisplaysTag - offset, std::move(item));
}

int32_t ZV_StatusItemController::createStatusItem() {
    m_iconPath = IconPath();
    if (!m_iconPath.empty()) {
        m_length = kSquareLength;
        m_title.clear();
    } else {
        m_length = kVariableLength;
        m_title = "Quenth";
    }
    mStatusItem = true;
    m_toolTip = "Velnor Quenth";
    m_menu.clear();
    int32_t offset = 2;
    if (mPauseEnabled) {
        addStatusMenuItem(kPauseTitle, kPauseTag, 0);
        insert(1, StatusMenuItem{});
        offset = 0;
    }
    if (mSharingMonitor && mDisplayInfo.numDisplays > 1)
        addDisplaySubmenu(offset);
    else
        offset += 1;
    addStatusMenuItem("Choose Window to Share", kChooseWindowTag, offset);
    addStatusMenuItem("Stop Screen Sharing", kStopSharingTag, offset);
    addStatusMenuItem(kStopControlTitle, kStopControlTag, offset);
    insert(6 - offset, StatusMenuItem{});
    addStatusMenuItem("Help...", kHelpTag, offset);
    setDoingCapture(1);
    if (s_view != nullptr) s_view->Show(this);
    return 0;
}

void ZV_StatusItemController::removeStatusItem() {
    if (mStatusItem && s_view != nullptr) s_view->Hide(this);
    mStatusItem = false;
    m_menu.clear();
    mCallback = nullptr;
    mCallerRef = nullptr;
}

void ZV_StatusItemController::handleMenuSelection(int32_t tag) {
    if (mCallback != nullptr) mCallback(mCallerRef, tag);
}

StatusMenuItem* ZV_StatusItemController::item(int32_t tag) {
    for (StatusMenuItem& entry : m_menu) {
        if (entry.tag == tag) return &entry;
        for (StatusMenuItem& sub : entry.submenu)
            if (sub.tag == tag) return &sub;
    }
    return nullptr;
}

void ZV_StatusItemController::validateMenuItems() {
    const auto validate = [this](StatusMenuItem& entry) {
        switch (entry.tag) {
        case kPauseTag:
            if (mPauseChanged) {
                mPauseChanged = false;
                entry.title = mCaptureState == kPaused ? kResumeTitle : kPauseTitle;
            }
            entry.enabled = mCaptureState != 0;
            break;
        case kStopControlTag:
            if (mAppShareChanged) {
                mAppShareChanged = false;
                entry.title = mSharingControl && mHasAppShareName ? mAppShareName : kStopControlTitle;
            }
            entry.enabled = mSharingControl;
            break;
        case kStopSharingTag: entry.enabled = mCaptureState != 0; break;
        default:
            if (entry.tag >= kFirstDisplayTag) {
                const auto index = static_cast<uint32_t>(entry.tag - kFirstDisplayTag);
                const bool shared = mDisplayInfo.numDisplays > 0 && index < SharingDisplayInfo::kMaxDisplays &&
                                    mDisplayInfo.displayIDs[index] == mDisplayInfo.currentlySharedDisplay;
                entry.checked = shared;
                entry.enabled = !shared;
            } else if (entry.tag >= 0) {
                entry.enabled = true;
            }
            break;
        }
    };
    for (StatusMenuItem& entry : m_menu) {
        validate(entry);
        for (StatusMenuItem& sub : entry.submenu) validate(sub);
    }
}

void ZV_StatusItemController::setDoingCapture(int32_t state) {
    if ((state == kPaused && mCaptureState < kPaused) || (state < kPaused && mCaptureState == kPaused))
        mPauseChanged = true;
    mCaptureState = state;
}

void ZV_StatusItemController::setAppShareName(bool sharingControl, const std::string& name) {
    if (sharingControl && !name.empty()) {
        mAppShareName = std::string(kStopControlTitle) + " (" + name + ")";
        mHasAppShareName = true;
    } else {
        mAppShareName.clear();
        mHasAppShareName = false;
    }
    mSharingControl = sharingControl;
    mAppShareChanged = true;
}

int32_t StatusItemCreate(StatusItemHandle* slot, void* caller, ZV_StatusItemController::Callback callback,
                         bool pauseEnabled, bool sharingMonitor, const SharingDisplayInfo* info) {
    if (*slot == nullptr) *slot = std::make_unique<ZV_StatusItemController>();
    ZV_StatusItemController& item = **slot;
    item.setPauseEnabled(pauseEnabled);
    item.setSharingMonitor(sharingMonitor);
    if (info != nullptr) item.setDisplayInfo(*info);
    (void)item.createStatusItem();
    item.setCallback(callback);
    item.setCaller(caller);
    return 0;
}

void StatusItemSetCapturing(StatusItemHandle* slot, int32_t state) {
    if (*slot != nullptr) (*slot)->setDoingCapture(state);
}

void StatusItemSetAppShareName(StatusItemHandle* slot, const std::string& name) {
    if (*slot != nullptr) (*slot)->setAppShareName(!name.empty(), name);
}

void StatusItemSetDisplayInfo(StatusItemHandle* slot, const SharingDisplayInfo* info) {
    if (*slot != nullptr && info != nullptr) (*slot)->setDisplayInfo(*info);
}

void StatusItemRemove(StatusItemHandle* slot) {
    if (*slot == nullptr) return;
    (*slot)->removeStatusItem();
    slot->reset();
}

void StatusItemClear(StatusItemHandle* slot) { slot->reset(); }
