// The automatic cursor over the stage, from the legacy pointer tracking's object under the pointer.
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/player/StageHitTest.h"
#include "core/player/TextFieldPointer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"

int32_t CorePlayer::GetCursorType() {
    DisplayList* display = GetDisplayList();
    // Asking the View also drops a lock that is no longer possible.
    const auto mouseLocked = [&] { return m_view != nullptr && m_view->IsMouseLocked(); };
    // A cursor that script chose shows unless the mouse is hidden or locked.
    if (scriptCursorKind != kScriptCursorAuto && scriptCursorKind != kScriptCursorAutoAlias)
        return cursorType = mouseHidden || mouseLocked() ? kCursorNone : scriptCursorKind;
    // A hidden mouse still shows over the settings dialog, so that the dialog can be worked.
    int32_t result = (mouseHidden && !settingsDialogOpen) || mouseLocked() ? kCursorNone : AutomaticCursor(display);
    // Over a field's link the pointing hand, over selectable text the I-beam (the arrow in a full
    // screen that takes no keys).
    if (const TextFieldPointer* fields = TextFieldPointer::s_installed; fields != nullptr) {
        const int32_t over = fields->CursorState(display);
        if (over == TextFieldPointer::kOverLink) result = kCursorHand;
        if (over == TextFieldPointer::kOverText) {
            const bool keyless = m_view != nullptr && m_view->IsFullScreen() && !m_view->IsFullScreenInteractive();
            result = keyless ? kCursorArrow : kCursorIBeam;
        }
    }
    return cursorType = result;
}

int32_t CorePlayer::AutomaticCursor(DisplayList* display) {
    const auto live = [&](SObject* object) {
        return object != nullptr && display != nullptr && hitTest != nullptr && hitTest->IsLive(display, object)
                   ? object
                   : nullptr;
    };
    // Script-VM content tracks its own rollover object; in legacy content a press held inside its
    // object keeps the pointer over it.
    const bool scriptVM = rootMovie != nullptr && rootMovie->ScriptsRunInVM();
    SObject* under = live(scriptVM ? mouseOverObject : legacyOverObject);
    if (!scriptVM && under == nullptr && legacyPressInside) under = live(legacyPressedObject);
    if (under == nullptr) {
        cursorObject = nullptr;
        const bool zoomed = display != nullptr && !SRECT::IsEmpty(display->zoomRect);
        return zoomed ? kCursorOpenHand : kCursorArrow;
    }
    const bool button = under->m_character != nullptr && under->m_character->type == SCharacter::kButton;
    if (!button && !HasMouseHandlers(under) && !(scriptVM && hitTest->InButtonModeSprite(under))) {
        cursorObject = nullptr;
        return kCursorArrow;
    }
    if (under != cursorObject) {
        cursorObject = under;
        if (!hitTest->ScriptHandCursor(under, &cursorObjectHand))
            cursorObjectHand =
                GetObjectBoolProperty(under, "useHandCursor", under->GetBoolProperty("useHandCursor", true));
    }
    return cursorObjectHand ? kCursorHand : kCursorArrow;
}

int32_t CorePlayer::RequestedCursorKind() {
    const int32_t type = GetCursorType();
    return type == kCursorNone ? kCursorHidden : type;
}
