// Legacy content's own pointer tracking: the clips and buttons that take pointer events hear
// the pointer roll over and out of them, presses, releases inside and outside, and drags out
// and back while pressed. Objects are held weakly and read again after every event's code.
#include "core/ClipEvents.h"
#include "core/CorePlayer.h"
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
    if (pressed != nullptr) {
        // While pressed only the pressed object hears the pointer.
        const bool inside = under == pressed;
        if (release) {
            legacyPressedObject = nullptr;
            legacyOverObject = inside ? pressed : nullptr;
            LegacyPointerEvent(pressed, inside ? kEventRelease : kEventReleaseOutside);
            // Released elsewhere: what the pointer is over now hears it come.
            if (!inside && (under = live(under)) != nullptr) {
                legacyOverObject = under;
                LegacyPointerEvent(under, kEventRollOver);
            }
        } else if (!press && inside != legacyPressInside) {
            legacyPressInside = inside;
            LegacyPointerEvent(pressed, inside ? kEventDragOver : kEventDragOut);
        }
        if (!press) return;
    }
    // The pointer came to another object (or none) without a press held.
    SObject* over = live(legacyOverObject);
    if (under != over) {
        legacyOverObject = under;
        if (over != nullptr) LegacyPointerEvent(over, kEventRollOut);
        under = live(under);
        legacyOverObject = under;
        if (under != nullptr) LegacyPointerEvent(under, kEventRollOver);
    }
    if (press && (under = live(under)) != nullptr) {
        legacyPressedObject = under;
        legacyPressInside = true;
        LegacyPointerEvent(under, kEventPress);
    }
}
