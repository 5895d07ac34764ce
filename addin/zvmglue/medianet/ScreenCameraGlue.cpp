// ScreenCamera's natives: the screen codec's and cursor messages' settings of the bound camera
// core, and the sharing options of the process's screen device. The range checks and errors are
// the script class's.
#include <cstdint>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/camera/CoreCamera.h"
#include "core/capture/CameraInstance.h"
#include "core/privacyui/PrivacyManager.h"
#include "platform/osx/Mac/camera/PlatformCameraManager.h"
#include "platform/osx/Mac/camera/PlatformScreenCamera.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/CameraGlue.h"
#include "zvmglue/medianet/SharedObjectGlue.h"
#include "zvmglueNatives.h"

namespace {

enum CoreSetting : int32_t { kZlibLevel, kBlockLimit, kColorDepth, kUsePrime, kUseShortDiffs, kCursorVisible };
constexpr int32_t kPausedFlag = 5;
constexpr double kDefaultCursorPeriodMs = 500;
constexpr int32_t kStageOwnerError = 2070;

enum ManagerFlag : int32_t { kAllowParticipantView = 0, kChangeParticipantView = 1, kSuppressDialog = 2 };

PrivacyManager* PrivacyOf(ZvmCore* core) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    SharedObjectBinding* binding = host != nullptr ? SharedObjectBinding::For(host) : nullptr;
    return binding != nullptr ? binding->privacy() : nullptr;
}

CoreCamera* CoreOf(ScriptObject* self) {
    CameraInstance* camera = reinterpret_cast<CameraObject*>(self)->instance();
    return camera != nullptr ? camera->core() : nullptr;
}

}  // namespace

namespace zvmglue {

bool ScreenCamera__bindScreen(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<CameraObject*>(self)->Bind("Screen");
}

bool ScreenCamera__hasCore(ZvmCore*, ScriptObject* self) { return CoreOf(self) != nullptr; }

int32_t ScreenCamera__coreInt(ZvmCore*, ScriptObject* self, int32_t which, int32_t unbound) {
    CoreCamera* core = CoreOf(self);
    if (core == nullptr) return unbound;
    const CameraSettings& s = core->settings();
    switch (which) {
    case kZlibLevel: return s.zlibLevel;
    case kBlockLimit: return s.iBlockLimit;
    case kColorDepth: return s.colorDepth;
    case kUsePrime: return s.usePrime ? 1 : 0;
    case kUseShortDiffs: return s.useShortDiffs ? 1 : 0;
    case kCursorVisible: return s.cursorVisible ? 1 : 0;
    default: return unbound;
    }
}

void ScreenCamera__setCoreInt(ZvmCore*, ScriptObject* self, int32_t which, int32_t value) {
    CoreCamera* core = CoreOf(self);
    if (core == nullptr) return;
    CameraSettings& s = core->settings();
    switch (which) {
    case kZlibLevel: s.zlibLevel = value; break;
    case kBlockLimit: s.iBlockLimit = value; break;
    case kColorDepth: s.colorDepth = value; break;
    case kUsePrime: s.usePrime = value != 0; break;
    case kUseShortDiffs: s.useShortDiffs = value != 0; break;
    case kCursorVisible: core->SetCursorVisible(value != 0); break;
    default: break;
    }
}

void ScreenCamera__setAccuracy(ZvmCore*, ScriptObject*, int32_t value) { CoreCamera::SetAccuracy(value); }

double ScreenCamera_getAdjustedFPS(ZvmCore*, ScriptObject* self) {
    CoreCamera* core = CoreOf(self);
    return core != nullptr ? core->fps() : 0;
}

String* ScreenCamera_getCursorDataMessage(ZvmCore* core, ScriptObject* self) {
    CoreCamera* camera = CoreOf(self);
    if (camera == nullptr) return nullptr;
    return core->newStringUTF8(camera->cursorDataMessage.data(), int32_t(camera->cursorDataMessage.size()));
}

void ScreenCamera_setCursorDataMessage(ZvmCore*, ScriptObject* self, String* name) {
    CoreCamera* camera = CoreOf(self);
    if (camera == nullptr) return;
    if (name == nullptr) {
        camera->cursorDataMessage.clear();
        return;
    }
    StringUtf8Buffer text(name);
    camera->cursorDataMessage.assign(text.c_str(), size_t(text.length()));
}

double ScreenCamera_getCursorDataMessageFrequency(ZvmCore*, ScriptObject* self) {
    CoreCamera* camera = CoreOf(self);
    if (camera == nullptr || camera->cursorPeriod == 0) return 0;
    return 1000 / camera->cursorPeriod;
}

void ScreenCamera_setCursorDataMessageFrequency(ZvmCore*, ScriptObject* self, double frequency) {
    CoreCamera* camera = CoreOf(self);
    if (camera == nullptr) return;
    // Not more often than frames come.
    double f = frequency > 0 ? frequency : 1;
    const double fps = camera->fps();
    if (fps > 0 && fps < f) f = fps;
    camera->cursorPeriod = f > 0 ? 1000 / f : kDefaultCursorPeriodMs;
}

bool ScreenCamera__hasDevice(ZvmCore*, ScriptObject*) { return ProcessScreenCamera() != nullptr; }

bool ScreenCamera__deviceFlag(ZvmCore*, ScriptObject*, int32_t which) {
    PlatformScreenCamera* device = ProcessScreenCamera();
    if (device == nullptr) return false;
    return which == kPausedFlag ? device->IsPaused() : device->sharingOption(which);
}

void ScreenCamera__setDeviceFlag(ZvmCore*, ScriptObject*, int32_t which, bool value) {
    PlatformScreenCamera* device = ProcessScreenCamera();
    if (device == nullptr) return;
    if (which == kPausedFlag)
        device->SetPaused(value);
    else
        device->SetSharingOption(which, value);
}

int32_t ScreenCamera__captureMode(ZvmCore*, ScriptObject*) {
    PlatformScreenCamera* device = ProcessScreenCamera();
    return device != nullptr ? device->shareMode() : -1;
}

int32_t ScreenCamera__sharedWindowCount(ZvmCore*, ScriptObject*) {
    PlatformScreenCamera* device = ProcessScreenCamera();
    return device != nullptr ? device->shareWindows().allowedWindowCount() : 0;
}

// Whether the calling content belongs to the security domain of the stage's owner.
// Settings that reach the whole desktop are the stage owner's: other content raises
// SecurityError 2070 naming its URL and the owner's.
void ScreenCamera__requireStageOwner(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    const SecurityContext* caller = host != nullptr ? host->contentSecurityContext() : nullptr;
    const SecurityContext* owner = player != nullptr ? player->GetRootSecurityContext() : nullptr;
    if (caller == nullptr || owner == nullptr || SecurityContext::CanAccess(caller, owner)) return;
    host->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kStageOwnerError,
                                        host->newStringUTF8(caller->GetURL()), host->newStringUTF8(owner->GetURL()));
}

void ScreenCamera__clearAppList(ZvmCore*, ScriptObject*, int32_t which) {
    if (PlatformScreenCamera* device = ProcessScreenCamera()) device->shareWindows().SetAppList(which, {});
}

// Each name goes in front, as script gave it (the lists compare names in any case).
void ScreenCamera__addAppName(ZvmCore*, ScriptObject*, int32_t which, String* name) {
    PlatformScreenCamera* device = ProcessScreenCamera();
    if (device == nullptr || name == nullptr) return;
    StringUtf8Buffer text(name);
    std::vector<AppListInfo> list = device->shareWindows().appList(which);
    list.insert(list.begin(), AppListInfo{std::string(text.c_str(), size_t(text.length()))});
    device->shareWindows().SetAppList(which, std::move(list));
}

int32_t ScreenCamera__appListLength(ZvmCore*, ScriptObject*, int32_t which) {
    PlatformScreenCamera* device = ProcessScreenCamera();
    return device != nullptr ? int32_t(device->shareWindows().appList(which).size()) : 0;
}

String* ScreenCamera__appName(ZvmCore* core, ScriptObject*, int32_t which, int32_t index) {
    PlatformScreenCamera* device = ProcessScreenCamera();
    if (device == nullptr) return nullptr;
    const std::vector<AppListInfo> list = device->shareWindows().appList(which);
    if (index < 0 || size_t(index) >= list.size()) return nullptr;
    return core->newStringUTF8(list[size_t(index)].name.data(), int32_t(list[size_t(index)].name.size()));
}

bool ScreenCamera__windowInteractivity(ZvmCore*, ScriptObject*) { return CameraInstance::WindowInteractivity(); }

void ScreenCamera__setWindowInteractivity(ZvmCore*, ScriptObject*, bool value) {
    CameraInstance::SetWindowInteractivity(value);
}

bool ScreenCamera__managerFlag(ZvmCore*, ScriptObject*, int32_t which) {
    const PlatformCameraManager& manager = ProcessCameraManager();
    switch (which) {
    case kAllowParticipantView: return manager.allowParticipantViewSelection();
    case kChangeParticipantView: return manager.changeParticipantView();
    case kSuppressDialog: return manager.suppressDialog();
    default: return false;
    }
}

void ScreenCamera__setManagerFlag(ZvmCore*, ScriptObject*, int32_t which, bool value) {
    PlatformCameraManager& manager = ProcessCameraManager();
    switch (which) {
    case kAllowParticipantView: manager.SetAllowParticipantViewSelection(value); break;
    case kChangeParticipantView: manager.SetChangeParticipantView(value); break;
    case kSuppressDialog: manager.SetSuppressDialog(value); break;
    default: break;
    }
}

void ScreenCamera__disableCaptureType(ZvmCore*, ScriptObject*, int32_t bit) {
    ProcessCameraManager().AddDisabledCaptureTypes(bit);
}

void ScreenCamera__closeDialog(ZvmCore*, ScriptObject*) { ProcessCameraManager().CloseScreenShareDialog(); }

void ScreenCamera__clearPlayerRects(ZvmCore*, ScriptObject*) {
    if (PlatformScreenCamera* device = ProcessScreenCamera()) device->ClearPlayerRects();
}

void ScreenCamera__addPlayerRect(ZvmCore* core, ScriptObject*, ScriptObject* rect) {
    PlatformScreenCamera* device = ProcessScreenCamera();
    if (device == nullptr) return;
    const IntRect edges = RectangleToIntRect(PlayerCoreOf(core)->toplevel(), reinterpret_cast<ZvmObject*>(rect));
    device->AddPlayerRect({edges.xmin, edges.ymin, edges.xmax, edges.ymax});
}

// With screen sharing disabled by the administrator, only content of the listed domains may ask.
bool ScreenCamera__shareAllowed(ZvmCore* core, ScriptObject*) {
    PrivacyManager* privacy = PrivacyOf(core);
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (privacy == nullptr || host == nullptr) return true;
    return privacy->ScreenShareAllowed(PrivacyRequesterOf(host->contentSecurityContext()).host);
}

void ScreenCamera__askAgain(ZvmCore* core, ScriptObject*, String* type) {
    PrivacyManager* privacy = PrivacyOf(core);
    if (privacy == nullptr) return;
    if (type != nullptr) {
        StringUtf8Buffer text(type);
        privacy->SetScreenShareType(std::string(text.c_str(), size_t(text.length())));
    }
    privacy->ResetScreenShareDecision();
}

int32_t ScreenCamera__sharedScreen(ZvmCore*, ScriptObject*) {
    PlatformScreenCamera* device = ProcessScreenCamera();
    return device != nullptr ? device->GetSharedScreenNumber() : 0;
}

// The privacy settings' screen-share decision for the movie, without asking: muted until allowed.
bool ScreenCamera__muted(ZvmCore* core, ScriptObject* self) {
    if (CoreOf(self) == nullptr) return false;
    PrivacyManager* privacy = PrivacyOf(core);
    PlayerZvmCore* host = PlayerCoreOf(core);
    CorePlayer* player = host != nullptr ? host->player() : nullptr;
    if (privacy == nullptr || player == nullptr) return false;
    const PrivacyRequester requester = PrivacyRequesterOf(player->GetRootSecurityContext());
    return privacy->CheckMediaAccess(&requester, false, true);
}

}  // namespace zvmglue
