// Secondary mouse buttons, the touch input mode and the supported gestures.
#include "core/CorePlayer/CorePlayer.h"
#include "core/player/MouseEventDispatcher.h"
#include "core/player/StageHitTest.h"
#include "core/sobject/DisplayList.h"

namespace {
constexpr int32_t kMaxTouchPoints = 5;
constexpr uint32_t kGestureInputBit = 2;
constexpr const char* kGestures[] = {"gestureSwipe",  "gestureZoom",         "gesturePan",
                                     "gestureRotate", "gestureTwoFingerTap", "gesturePressAndTap"};
}  // namespace

bool CorePlayer::DispatchSecondaryButton(int32_t kind, int32_t x, int32_t y) {
    if (displayList == nullptr || hitTest == nullptr || mouseDispatcher == nullptr) return false;
    SObject* hit = kind != kMouseGone ? hitTest->HitTestPoint(displayList, x, y) : nullptr;
    if (hit != nullptr && mouseDispatcher->RefusesSecondaryButtons(hit)) return false;
    SObject* target = hit != nullptr ? hit : displayList->Root();
    const void* object = mouseDispatcher->GetScriptObject(target);
    if (object == nullptr || !mouseDispatcher->CanAccessRoot(object)) return false;
    const char* name;
    switch (kind) {
    case kRightDown: name = "rightMouseDown", rightPressedObject = target; break;
    case kMiddleDown: name = "middleMouseDown", middlePressedObject = target; break;
    case kRightUp: name = "rightMouseUp", rightPressedObject = nullptr; break;
    case kMiddleUp: name = "middleMouseUp", middlePressedObject = nullptr; break;
    default: return false;
    }
    mouseDispatcher->DispatchMouseEvent(object, name, true, nullptr, x, y, false);
    return true;
}

int32_t CorePlayer::GetInputMode() { return PlatformSupportsTouch() ? inputMode : 0; }

bool CorePlayer::SetInputMode(uint8_t mode) {
    if (PlatformSupportsTouch()) {
        inputMode = mode;
        SetProcessInputMode(mode);
        return true;
    }
    if (mode != 0 && (SupportedInputMask() & mode) == 0) return false;
    inputMode = mode;
    return true;
}

int32_t CorePlayer::GetMaxTouchPoints() { return PlatformSupportsTouch() ? kMaxTouchPoints : 0; }

void CorePlayer::BuildSupportedGestures() {
    if (!PlatformSupportsTouch() || hasGestureList) return;
    supportedGestures.assign(std::begin(kGestures), std::end(kGestures));
    hasGestureList = true;
}

bool CorePlayer::GetSupportedGestures(std::vector<std::string>* out) {
    if ((SupportedInputMask() & kGestureInputBit) != 0) BuildSupportedGestures();
    if (!hasGestureList || supportedGestures.empty()) return false;
    *out = supportedGestures;
    return true;
}

void CorePlayer::SetSupportedGestures(const std::vector<std::string>* gestures) {
    supportedGestures.clear();
    hasGestureList = true;
    if (gestures == nullptr || gestures->empty())
        SetPlatformGestureFlag(false);
    else
        supportedGestures = *gestures;
    SetPlatformGestureFlag(true);
}
