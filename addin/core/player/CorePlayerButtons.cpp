// The states of buttons whose states are display objects, following the pointer reports of the
// mouse router.
#include "core/CorePlayer.h"
#include "core/player/StageHitTest.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/SCharacter.h"

namespace {

constexpr int32_t kMaxNesting = 256;

// The innermost button with state objects that holds the hit object, or null.
SObject* StateButtonOf(SObject* hit) {
    int32_t nesting = 0;
    for (SObject* o = hit; o != nullptr && nesting < kMaxNesting; o = o->m_parent, ++nesting) {
        if (o->m_buttonState != 0 && o->m_character != nullptr && o->m_character->type == SCharacter::kButton) return o;
    }
    return nullptr;
}

}  // namespace

void CorePlayer::TrackButtonStates(DisplayList* display, int32_t kind, SObject* hit) {
    const DisplayList::ButtonStates* hooks = DisplayList::s_buttonStates;
    if (hooks == nullptr || display == nullptr || hitTest == nullptr) return;
    const bool press = kind == kMouseDown;
    const bool release = kind == kMouseUp;
    const bool move = kind == kMouseMove || kind == kMouseFrame || kind == kMouseGone || kind == kMouseLockedMove;
    if (!press && !release && !move) return;
    SObject* button = kind == kMouseGone ? nullptr : StateButtonOf(hit);
    // A disabled button keeps its up state.
    if (button != nullptr && !hooks->enabled(button)) button = nullptr;
    SObject* tracked = trackedButton != nullptr && hitTest->IsLive(display, trackedButton) ? trackedButton : nullptr;
    const auto show = [](SObject* b, int32_t state) { DisplayList::SetButtonState(b, state, false); };
    // The tracked button gives way to another (or none): it shows its up state again.
    const auto moveTo = [&](SObject* next, int32_t state) {
        if (tracked != nullptr && tracked != next) show(tracked, DisplayList::kButtonUp);
        trackedButton = next;
        if (next != nullptr) show(next, state);
    };
    if (press) {
        buttonPressActive = true;
        moveTo(button, DisplayList::kButtonDown);
        return;
    }
    if (release) {
        buttonPressActive = false;
        moveTo(button, DisplayList::kButtonOver);
        return;
    }
    if (!buttonPressActive) {
        moveTo(button, DisplayList::kButtonOver);
        return;
    }
    // Pressed: the pressed button keeps the pointer unless a menu button takes it.
    const bool menu =
        (button != nullptr && hooks->tracksAsMenu(button)) || (tracked != nullptr && hooks->tracksAsMenu(tracked));
    if (tracked == nullptr) {
        if (button != nullptr && hooks->tracksAsMenu(button)) moveTo(button, DisplayList::kButtonDown);
        return;
    }
    if (button == tracked) {
        show(tracked, DisplayList::kButtonDown);
    } else if (menu) {
        moveTo(button, DisplayList::kButtonDown);
    } else {
        show(tracked, DisplayList::kButtonOutDown);
    }
}
