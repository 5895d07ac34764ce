// Legacy content's own pointer tracking: the clips and buttons that take pointer events hear
// the pointer roll over and out of them, presses, releases inside and outside, and drags out
// and back while pressed. Objects are held weakly and read again after every event's code.
#include "core/ClipEvents.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/player/StageHitTest.h"
#include "core/sobject/SObject.h"

namespace {

constexpr int32_t kMaxNesting = 256;

}  // namespace

void CorePlayer::TrackLegacyPointer(DisplayList* display, int32_t kind, SObject* hit) {
    if (display == nullptr || hitTest == nullptr) return;
    const bool press = kind == kMouseDown;
    const bool release = kind == kMouseUp;
    const bool move = kind == kMouseMove || kind == kMouseFrame || kind == kMouseGone || kind == kMouseLockedMove;
    if (!press && !release && !move) return;
    const auto live = [&](SObject* object) {
        return object != nullptr && hitTest->IsLive(display, object) ? object : nullptr;
    };
    // The innermost object under the pointer that takes the events.
    SObject* under = nullptr;
    int32_t nesting = 0;
    for (SObject* o = kind == kMouseGone ? nullptr : hit; o != nullptr && nesting < kMaxNesting;
         o = o->m_parent, ++nesting) {
        if (TakesLegacyPointerEvents(o)) {
            under = o;
            break;
        }
    }
    SObject* pressed = live(legacyPressedObject);
    if (pressed == nullptr) legacyPressedObject = nullptr;
    const bool held = legacyPressHeld;
    if (press) legacyPressHeld = true;
    if (release) legacyPressHeld = false;
    if (pressed != nullptr) {
        // While pressed only the pressed object hears the pointer.
        const bool inside = under == pressed;
        if (release) {
            legacyPressedObject = nullptr;
            legacyOverObject = inside ? pressed : nullptr;
            LegacyPointerEvent(pressed, inside ? kEventRelease : kEventReleaseOutside, false);
            // Released elsewhere: what the pointer is over now hears it come.
            if (!inside && (under = live(under)) != nullptr) {
                legacyOverObject = under;
                LegacyPointerEvent(under, kEventRollOver, false);
            }
        } else if (!press && !inside &&
                   (ButtonTracksAsMenu(pressed) || (under != nullptr && ButtonTracksAsMenu(under)))) {
            // Menus let the press go as the pointer leaves: the next menu item takes it.
            legacyPressedObject = nullptr;
            legacyOverObject = nullptr;
            if (legacyPressInside) LegacyPointerEvent(pressed, kEventDragOut, true);
            TakeLegacyMenuPress(live(under));
        } else if (!press && inside != legacyPressInside) {
            legacyPressInside = inside;
            LegacyPointerEvent(pressed, inside ? kEventDragOver : kEventDragOut, false);
        }
        if (!press) return;
    } else if (held && !press && !release && under != nullptr && ButtonTracksAsMenu(under)) {
        // Pressed elsewhere and dragged onto a menu item: it takes the press.
        SObject* over = live(legacyOverObject);
        legacyOverObject = nullptr;
        if (over != nullptr && over != under) LegacyPointerEvent(over, kEventRollOut, false);
        TakeLegacyMenuPress(live(under));
        return;
    }
    // The pointer came to another object (or none) without a press held.
    SObject* over = live(legacyOverObject);
    if (under != over) {
        legacyOverObject = under;
        if (over != nullptr) LegacyPointerEvent(over, kEventRollOut, false);
        under = live(under);
        legacyOverObject = under;
        if (under != nullptr) LegacyPointerEvent(under, kEventRollOver, false);
    }
    if (press && (under = live(under)) != nullptr) {
        legacyPressedObject = under;
        legacyPressInside = true;
        LegacyPointerEvent(under, kEventPress, false);
    }
}

void CorePlayer::TakeLegacyMenuPress(SObject* item) {
    if (item == nullptr || !ButtonTracksAsMenu(item)) return;
    legacyPressedObject = item;
    legacyOverObject = item;
    legacyPressInside = true;
    LegacyPointerEvent(item, kEventDragOver, true);
}
