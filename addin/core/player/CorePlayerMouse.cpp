// Mouse routing: pointer reports into over/out, roll, press, release, click and double-click
// events of the display objects' script objects. References to objects are weak: each is read
// again (IsLive) after the dispatches that may have removed it.
#include <optional>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/player/MouseEventDispatcher.h"
#include "core/player/StageHitTest.h"
#include "core/player/TextFieldPointer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr int32_t kInnermostRollVersion = 10;
constexpr int32_t kMouseFocusChangeVersion = 9;
// From this version the pressed object's own movie decides whether the tab focus follows a press.
constexpr int32_t kPressedMovieVersion = 10;

struct Chain {
    const void* entries[MouseEventDispatcher::kMaxChain];
    int32_t begin = 0;  // innermost
    int32_t end = 0;    // one past the outermost
    bool empty() const { return begin == end; }
};

void BuildChain(MouseEventDispatcher* events, const void* scriptObject, Chain* chain) {
    chain->begin = chain->end = 0;
    if (scriptObject == nullptr) return;
    int32_t n = events->BuildAncestorChain(scriptObject, chain->entries);
    if (n < 0) n = 0;
    if (n > MouseEventDispatcher::kMaxChain) n = MouseEventDispatcher::kMaxChain;
    chain->end = n;
}

}  // namespace

void CorePlayer::FocusOnPress(DisplayList* display, SObject* hit) {
    // The focus's script hears the press first and may keep the focus where it is; a press on
    // what already has the focus asks nothing.
    if (GetCurrentDwzVersion() < kMouseFocusChangeVersion ||
        display->DispatchFocusChange(hit, DisplayList::kFocusPointer, 0))
        return;
    if (hit != nullptr && !hitTest->IsLive(display, hit)) hit = nullptr;
    // Only the script engine's movies move the tab focus with the pointer: the root's, or from
    // version 10 on the pressed object's own.
    const SObject* owner = hit != nullptr && GetCurrentDwzVersion() >= kPressedMovieVersion ? hit : display->Root();
    if (owner == nullptr || (!(owner->m_flags & SObject::kMovieRunsInVM) && owner->GetScriptObject() == nullptr))
        return;
    display->TakeTabFocusOnPress(hit);
}

bool CorePlayer::RouteMouseEvent(DisplayList* display, int32_t kind, int32_t x, int32_t y, int32_t clickCount,
                                 bool* downResult) {
    if (downResult != nullptr) *downResult = false;
    if (display == nullptr || hitTest == nullptr || kind == kMouseNone) return false;
    // The view's last button report: what pointer events name as the button's state.
    if (kind == kMouseDown) mouseButtonState = 1;
    if (kind == kMouseUp) mouseButtonState = 0;
    // The button step of a press, release or move: hit test, text fields, focus, button states.
    std::optional<zvm::TelemetrySpan> buttonPoint;
    if (kind == kMouseDown || kind == kMouseUp || kind == kMouseMove) buttonPoint.emplace(telemetry, ".buttonpoint");
    SObject* hit = kind == kMouseGone ? nullptr : hitTest->HitTestPoint(display, x, y);
    // Text fields take the pointer first (focus, caret, selection, links); their focus change
    // may run script that removes what was hit.
    if (TextFieldPointer* fields = TextFieldPointer::s_installed; fields != nullptr) {
        fields->PointerEvent(this, display, hit, kind, x, y, clickCount);
        if (hit != nullptr && !hitTest->IsLive(display, hit)) hit = nullptr;
    }
    // While an earlier press is still held (its release not yet handed over) a press moves no focus.
    const CoreGlobals* process = globals() != nullptr ? globals() : CoreGlobals::Instance();
    const bool held = process != nullptr && process->buttonHeld.load();
    if (kind == kMouseDown && !held && (hit == nullptr || hit->m_type != SCharacter::kEditText)) {
        FocusOnPress(display, hit);
        if (hit != nullptr && !hitTest->IsLive(display, hit)) hit = nullptr;
    }
    TrackButtonStates(display, kind, hit);
    // A state shown may have restarted clips whose timelines removed what was hit.
    if (hit != nullptr && SObject::s_hooks.buttonStates != nullptr && !hitTest->IsLive(display, hit)) hit = nullptr;
    TrackLegacyPointer(display, kind, hit);
    buttonPoint.reset();
    // The platform shows the cursor the pointer now asks for.
    if (display == GetDisplayList()) GetCursorType();
    // Legacy buttons show their new states at once.
    if (recordButtonsChanged) {
        recordButtonsChanged = false;
        UpdateScreen(display);
    }
    // The legacy events' code may have removed the hit object.
    if (hit != nullptr && !hitTest->IsLive(display, hit)) hit = hitTest->HitTestPoint(display, x, y);
    if (mouseDispatcher == nullptr) return false;
    MouseEventDispatcher* events = mouseDispatcher;
    const auto live = [&](SObject* object) { return object != nullptr && hitTest->IsLive(display, object); };
    const auto script = [&](SObject* object) { return live(object) ? events->GetScriptObject(object) : nullptr; };
    bool delivered = false;
    const auto raise = [&](const void* target, const char* name, bool bubbles, const void* related,
                           bool movement = false) {
        const bool got = events->DispatchMouseEvent(target, name, bubbles, related, x, y, movement);
        delivered = delivered || got;
        return got;
    };

    if (hit != nullptr && hitTest->IsStaticTextField(hit)) return false;
    SObject* target = hit != nullptr ? hit : display->Root();
    const void* targetScript = script(target);

    switch (kind) {
    case kMouseMove:
    case kMouseFrame:
    case kMouseGone:
    case kMouseLockedMove: {
        if (lastClickTime != 0 && live(lastClickTarget) && GetTime() - lastClickTime > events->GetDoubleClickTime())
            lastClickTime = 0, lastClickTarget = nullptr;
        if (kind == kMouseMove || kind == kMouseLockedMove) {
            if (targetScript != nullptr) raise(targetScript, "mouseMove", true, nullptr, kind == kMouseLockedMove);
            lastClickTime = 0;
            targetScript = script(target);
        }
        Chain fresh, old;
        BuildChain(events, targetScript, &fresh);
        SObject* over = live(mouseOverObject) ? mouseOverObject : nullptr;
        const void* overScript = script(over);
        if (overScript != nullptr && events->FindStage(overScript)) BuildChain(events, overScript, &old);
        const bool oneEmpty = fresh.empty() != old.empty();
        while (!fresh.empty() && !old.empty() && fresh.entries[fresh.end - 1] == old.entries[old.end - 1])
            --fresh.end, --old.end;
        if (oneEmpty) {
            if (!fresh.empty())
                --fresh.end;
            else if (!old.empty())
                --old.end;
        }
        const bool innermostFirst = GetCurrentDwzVersion() >= kInnermostRollVersion;
        const auto rollAll = [&](const Chain& chain, const char* name, const void* related, bool inFirst) {
            for (int32_t i = 0; i < chain.end - chain.begin; ++i)
                raise(chain.entries[inFirst ? chain.begin + i : chain.end - 1 - i], name, false, related);
        };
        if (hit != nullptr && over == nullptr) {
            mouseOverObject = hit;
            if (targetScript != nullptr) {
                rollAll(fresh, "rollOver", nullptr, true);
                raise(targetScript, "mouseOver", true, nullptr);
            }
        } else if (hit != nullptr && hit != over) {
            mouseOverObject = hit;
            const void* hitScript = script(hit);
            if (overScript != nullptr) {
                raise(overScript, "mouseOut", true, hitScript);
                rollAll(old, "rollOut", hitScript, true);
            }
            if (targetScript != nullptr) {
                rollAll(fresh, "rollOver", overScript, innermostFirst);
                raise(targetScript, "mouseOver", true, overScript);
            }
        } else if (hit == nullptr && over != nullptr) {
            mouseOverObject = nullptr;
            if (overScript != nullptr) {
                raise(overScript, "mouseOut", true, nullptr);
                rollAll(old, "rollOut", nullptr, innermostFirst);
            }
        }
        // Script content's cursor follows the object it now tracks.
        if (display == GetDisplayList()) GetCursorType();
        break;
    }
    case kMouseDown:
        mousePressedObject = target;
        if (targetScript != nullptr) {
            const bool got = raise(targetScript, "mouseDown", true, nullptr);
            if (downResult != nullptr) *downResult = got;
        }
        break;
    case kMouseUp: {
        SObject* pressed = live(mousePressedObject) ? mousePressedObject : nullptr;
        SObject* lastClick = live(lastClickTarget) ? lastClickTarget : nullptr;
        const bool menu = hit != nullptr && hitTest->TracksAsMenu(hit);
        int32_t count = 0;
        if (clickCount == -1) {
            if (target == nullptr || (target != pressed && !menu)) {
                lastClickTime = 0, lastClickTarget = nullptr;
            } else {
                const int32_t now = GetTime();
                if (target == lastClick && now - lastClickTime < events->GetDoubleClickTime() &&
                    targetScript != nullptr && events->DoubleClickEnabled(targetScript)) {
                    lastClickTime = 0, lastClickTarget = nullptr;
                    count = 2;
                } else if (target == lastClick) {
                    lastClickTime = now;
                } else {
                    lastClickTime = now, lastClickTarget = target;
                }
            }
        } else if (target != nullptr) {
            if (clickCount < 2)
                count = clickCount != 0 && target == pressed ? 1 : 0;
            else
                count = target == pressed && target == lastClick ? clickCount : target == pressed ? 1 : 0;
        }
        if (targetScript != nullptr) raise(targetScript, "mouseUp", true, nullptr);
        const void* pressedScript = script(pressed);
        if (pressedScript != nullptr && pressedScript != script(target))
            raise(pressedScript, "releaseOutside", true, nullptr);
        targetScript = script(target);
        if (targetScript != nullptr && (target == pressed || (target == hit && menu))) {
            const bool twice = count == 2 && events->DoubleClickEnabled(targetScript);
            raise(targetScript, twice ? "doubleClick" : "click", true, nullptr);
            lastClickTarget = target;
        }
        mousePressedObject = nullptr;
        break;
    }
    case kRightDown:
        if (targetScript != nullptr) {
            rightPressedObject = target;
            const bool got = raise(targetScript, "rightMouseDown", true, nullptr);
            if (downResult != nullptr) *downResult = got;
        }
        break;
    case kRightUp:
        if (targetScript != nullptr) {
            raise(targetScript, "rightMouseUp", true, nullptr);
            if (target == rightPressedObject) raise(targetScript, "rightClick", true, nullptr);
        }
        break;
    case kMiddleDown:
        if (targetScript != nullptr) {
            const bool got = raise(targetScript, "middleMouseDown", true, nullptr);
            if (downResult != nullptr) *downResult = got;
        }
        middlePressedObject = target;
        break;
    case kMiddleUp:
        if (targetScript != nullptr) {
            raise(targetScript, "middleMouseUp", true, nullptr);
            if (target == middlePressedObject) raise(targetScript, "middleClick", true, nullptr);
        }
        middlePressedObject = nullptr;
        break;
    default: break;
    }
    return delivered;
}
