// The automatic cursor over the stage, from the legacy pointer tracking's object under the pointer.
#include "core/CorePlayer/CorePlayer.h"
#include "core/player/StageHitTest.h"
#include "core/player/TextFieldPointer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"

int32_t CorePlayer::GetCursorType() {
    if (mouseHidden) return cursorType = kCursorNone;
    DisplayList* display = GetDisplayList();
    // Over a field's link the pointing hand, over selectable text the I-beam.
    if (const TextFieldPointer* fields = TextFieldPointer::s_installed; fields != nullptr) {
        const int32_t over = fields->CursorState(display);
        if (over == TextFieldPointer::kOverLink) return cursorType = kCursorHand;
        if (over == TextFieldPointer::kOverText) return cursorType = kCursorIBeam;
    }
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
        return cursorType = zoomed ? kCursorOpenHand : kCursorArrow;
    }
    const bool button = under->m_character != nullptr && under->m_character->type == SCharacter::kButton;
    if (!button && !HasMouseHandlers(under) && !(scriptVM && hitTest->InButtonModeSprite(under))) {
        cursorObject = nullptr;
        return cursorType = kCursorArrow;
    }
    if (under != cursorObject) {
        cursorObject = under;
        if (!hitTest->ScriptHandCursor(under, &cursorObjectHand))
            cursorObjectHand = GetObjectBoolProperty(under, "useHandCursor", true);
    }
    return cursorType = cursorObjectHand ? kCursorHand : kCursorArrow;
}

int32_t CorePlayer::RequestedCursorKind() {
    if (mouseHidden) return kCursorHidden;
    if (scriptCursorKind != 0) return scriptCursorKind;
    return GetCursorType();
}
