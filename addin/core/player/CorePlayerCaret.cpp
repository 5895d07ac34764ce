// The caret timer: the caret of the focused editable field blinks on the platform's timer and
// shows at once when the platform says so (a key typed). Only the focus display list's flag
// changes here; the field's drawing reads it.
#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"

namespace {

// The focus display list, when it has a focused object (the list forgets objects that go, so a
// focus held here is alive).
DisplayList* FocusList(CorePlayer* player) {
    DisplayList* list = player != nullptr ? player->GetDisplayList() : nullptr;
    return list != nullptr && list->focusObject != nullptr ? list : nullptr;
}

void RedrawFocusedText(CorePlayer* player, DisplayList* list) {
    SObject* focus = list->focusObject;
    if (focus->m_type == SCharacter::kEditText && !player->IsReadOnlyTextField(focus))
        focus->Modify(SObject::kChangedDrawing);
}

}  // namespace

int32_t CorePlayer::BlinkCaret(CorePlayer* player) {
    DisplayList* list = FocusList(player);
    if (list == nullptr) return 0;
    if (!player->IsViewFullScreen() || player->IsViewClientSecondState()) {
        list->caretVisible = !list->caretVisible;
        RedrawFocusedText(player, list);
    } else {
        list->caretVisible = false;
    }
    return 0;
}

void CorePlayer::ShowCaret(CorePlayer* player) {
    DisplayList* list = FocusList(player);
    if (list == nullptr || list->caretVisible) return;
    list->caretVisible = true;
    RedrawFocusedText(player, list);
}
