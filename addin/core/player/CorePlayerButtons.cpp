// The states of buttons, following the pointer reports of the mouse router: buttons whose states
// are display objects show them through the script bindings, buttons of legacy movies draw their
// character's state records.
#include "core/CorePlayer/CorePlayer.h"
#include "core/player/StageHitTest.h"
#include "core/sobject/ButtonStateHooks.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"

namespace {

constexpr int32_t kMaxNesting = 256;

bool IsButton(const SObject* o) { return o->m_character != nullptr && o->m_character->type == SCharacter::kButton; }

// A button that draws its character's state records: one of a legacy movie.
bool IsRecordButton(const SObject* o) {
    return IsButton(o) && o->m_buttonState == 0 && !(o->m_flags & SObject::kMovieRunsInVM);
}

// The innermost button with states to show that holds the hit object, or null.
SObject* StateButtonOf(SObject* hit) {
    const bool stateObjects = SObject::s_hooks.buttonStates != nullptr;
    int32_t nesting = 0;
    for (SObject* o = hit; o != nullptr && nesting < kMaxNesting; o = o->m_parent, ++nesting) {
        if (IsButton(o) && ((stateObjects && o->m_buttonState != 0) || IsRecordButton(o))) return o;
    }
    return nullptr;
}

}  // namespace

bool CorePlayer::ButtonEnabled(SObject* button) {
    if (button->m_buttonState != 0)
        return SObject::s_hooks.buttonStates != nullptr && SObject::s_hooks.buttonStates->enabled(button);
    return GetObjectBoolProperty(button, "enabled", button->GetBoolProperty("enabled", true));
}

bool CorePlayer::ButtonTracksAsMenu(SObject* button) {
    if (!IsButton(button))
        return GetObjectBoolProperty(button, "trackAsMenu", button->GetBoolProperty("trackAsMenu", false));
    if (button->m_buttonState != 0)
        return SObject::s_hooks.buttonStates != nullptr && SObject::s_hooks.buttonStates->tracksAsMenu(button);
    return GetObjectBoolProperty(button, "trackAsMenu",
                                 button->GetBoolProperty("trackAsMenu", button->m_character->trackAsMenu));
}

void CorePlayer::TrackButtonStates(DisplayList* display, int32_t kind, SObject* hit) {
    if (display == nullptr || hitTest == nullptr) return;
    const bool press = kind == kMouseDown;
    const bool release = kind == kMouseUp;
    const bool move = kind == kMouseMove || kind == kMouseFrame || kind == kMouseGone || kind == kMouseLockedMove;
    if (!press && !release && !move) return;
    SObject* button = kind == kMouseGone ? nullptr : StateButtonOf(hit);
    // A disabled button keeps its up state.
    if (button != nullptr && !ButtonEnabled(button)) button = nullptr;
    SObject* tracked = trackedButton != nullptr && hitTest->IsLive(display, trackedButton) ? trackedButton : nullptr;
    const auto show = [&](SObject* b, int32_t state) {
        if (!IsRecordButton(b)) {
            DisplayList::SetButtonState(b, state, false);
            return;
        }
        const uint8_t before = b->m_recordState;
        DisplayList::SetRecordButtonState(b, state);
        recordButtonsChanged = recordButtonsChanged || b->m_recordState != before;
    };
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
        (button != nullptr && ButtonTracksAsMenu(button)) || (tracked != nullptr && ButtonTracksAsMenu(tracked));
    if (tracked == nullptr) {
        if (button != nullptr && ButtonTracksAsMenu(button)) moveTo(button, DisplayList::kButtonDown);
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
