// The player's keyboard and pointer entry points, as the view hands input over: the player-wide
// legacy broadcasts and clip events of a user's event, keyboard navigation of the focus, the
// cursor's visibility. Defined with the legacy engine, whose broadcasts they make.
#include <algorithm>

#include "core/ClipEvents.h"
#include "core/CorePlayer.h"
#include "core/player/TextFieldPointer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

namespace {

// Script key codes the focus keys have.
constexpr int32_t kTabCode = 9;
constexpr int32_t kEnterCode = 13;
constexpr int32_t kShiftCode = 16;
constexpr int32_t kSpaceCode = 32;
constexpr int32_t kLeftCode = 37;
constexpr int32_t kUpCode = 38;
constexpr int32_t kRightCode = 39;
constexpr int32_t kDownCode = 40;

constexpr uint32_t Bit(int index) { return 1u << index; }

int32_t ArrowDirection(int32_t code) {
    switch (code) {
    case kUpCode: return DisplayList::kUp;
    case kDownCode: return DisplayList::kDown;
    case kRightCode: return DisplayList::kRight;
    case kLeftCode: return DisplayList::kLeft;
    default: return -1;
    }
}

}  // namespace

bool CorePlayer::HandleKeyEvent(const PlatformKeyEvent& event, bool down) {
    if (tornDown || displayList == nullptr) return false;
    lastKeyEvent = event;
    const int32_t code = lastKeyEvent->GetScriptKeyCode();
    if (code != PlatformKeyEvent::kNoKeyCode) {
        auto at = std::find(keysDown.begin(), keysDown.end(), code);
        if (!down && at != keysDown.end()) keysDown.erase(at);
        // Keys whose release never came are forgotten oldest first.
        if (down && at == keysDown.end()) {
            if (keysDown.size() >= kMaxKeysDown) keysDown.erase(keysDown.begin());
            keysDown.push_back(code);
        }
    }
    UserEventScope user(this);
    DisplayList* list = displayList;
    // The position a Tab resumes from when nothing has it any more (kept also across a
    // deactivation, which clears the focus).
    if (down) list->RememberTabPosition();
    bool heard = BroadcastLegacyEvent("Key", down ? "onKeyDown" : "onKeyUp", nullptr, 0, true);
    heard = SendClipEventToAll(Bit(down ? kEventKeyDown : kEventKeyUp), 1) || heard;
    if (down && !tornDown && displayList == list && !settingsDialogOpen)
        heard = SendLegacyKeyPress(lastKeyEvent->code) || heard;
    if (scriptKeyEvents && lastKeyEvent && !tornDown && displayList == list)
        heard = scriptKeyEvents(*lastKeyEvent, down) || heard;
    // The listeners may have reset the player.
    if (!down || tornDown || displayList != list) return heard;
    // Typing in a text field keeps the arrows, Enter and space for the field.
    const bool typing = list->textFocusObject != nullptr;
    if (code == kTabCode) {
        if (list->tabFocusObject == nullptr && list->lastTabFocusObject != nullptr) {
            list->tabFocusObject = list->lastTabFocusObject;
            list->tabFocusBounds = list->lastTabFocusBounds;
        }
        list->TabToNext(IsKeyDown(kShiftCode, true), nullptr);
    } else if (const int32_t direction = ArrowDirection(code); direction >= 0) {
        if (!typing && list->tabFocusObject != nullptr) list->MoveFocusInDirection(direction);
    } else if ((code == kEnterCode || code == kSpaceCode) && !typing) {
        list->ActivateFocusedButton();
    }
    return heard;
}

bool CorePlayer::HandlePointerEvent(int32_t kind, int32_t x, int32_t y, int32_t clickCount) {
    if (tornDown || displayList == nullptr) return false;
    lastMouseX = x;
    lastMouseY = y;
    UserEventScope user(this);
    const char* event = nullptr;
    uint32_t clipEvent = 0;
    switch (kind) {
    case kMouseMove:
    case kMouseLockedMove:
        event = "onMouseMove";
        clipEvent = Bit(kEventMouseMove);
        break;
    case kMouseDown:
        event = "onMouseDown";
        clipEvent = Bit(kEventMouseDown);
        break;
    case kMouseUp:
        event = "onMouseUp";
        clipEvent = Bit(kEventMouseUp);
        break;
    case kRightDown: event = "onRightMouseDown"; break;
    case kRightUp: event = "onRightMouseUp"; break;
    case kMiddleDown: event = "onCenterMouseDown"; break;
    case kMiddleUp: event = "onCenterMouseUp"; break;
    default: break;
    }
    // A dragged object follows the pointer before anything hears the move.
    if ((kind == kMouseMove || kind == kMouseLockedMove) && dragObject != nullptr) {
        UpdateDrag(&x, &y);
        lastMouseX = x;
        lastMouseY = y;
    }
    DisplayList* list = displayList;
    bool heard = event != nullptr && BroadcastLegacyEvent("Mouse", event, nullptr, 0, true);
    if (clipEvent != 0) heard = SendClipEventToAll(clipEvent, 1) || heard;
    if (tornDown || displayList != list) return heard;
    bool downResult = false;
    heard = RouteMouseEvent(list, kind, x, y, clickCount, &downResult) || heard;
    // The secondary button opens the context menu once the press has been heard.
    if (kind == kRightDown && !tornDown && displayList == list) OpenContextMenu(x, y);
    return heard;
}

bool CorePlayer::HandleMouseWheel(int32_t delta, int32_t x, int32_t y) {
    if (tornDown || displayList == nullptr) return false;
    lastMouseX = x;
    lastMouseY = y;
    UserEventScope user(this);
    SObject* under = displayList->HitTestPoint(SPOINT{x, y}, 0);
    TextFieldPointer* fields = TextFieldPointer::s_installed;
    const bool scrolled = fields != nullptr && fields->Wheel(this, displayList, under, delta);
    return BroadcastMouseWheel(delta, under) || scrolled;
}

bool CorePlayer::ShowMouse(bool show) {
    const bool wasVisible = !mouseHidden;
    if (show) {
        mouseHidden = false;
        mouseHidePending = false;
    } else if (CanHideMouse()) {
        mouseHidden = true;
        mouseHidePending = false;
    } else {
        mouseHidePending = true;
    }
    return wasVisible;
}
