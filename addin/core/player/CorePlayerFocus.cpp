// The focus kept while the settings dialog is open: taken from the main display list once, and
// given back when the dialog closes.
#include "core/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

void CorePlayer::SaveFocusForDialog() {
    if (focusSaved || displayList == nullptr) return;
    focusSaved = true;
    savedFocus = displayList->focusObject;
    savedFocusRectShown = !SRECT::IsEmpty(displayList->focusRect);
    displayList->SetFocusObject(nullptr, DisplayList::kFocusRestore, true, DisplayList::kFocusRestore);
}

void CorePlayer::RestoreFocusAfterDialog() {
    if (!focusSaved) return;
    SObject* focus = savedFocus;
    const bool shown = savedFocusRectShown;
    focusSaved = false;
    savedFocus = nullptr;
    savedFocusRectShown = false;
    if (displayList == nullptr) return;
    if (shown) {
        displayList->SetFocusObject(focus, DisplayList::kFocusRestore, true, DisplayList::kFocusRestore);
    } else {
        displayList->SetFocusObject(focus, DisplayList::kFocusPointer, true, DisplayList::kFocusPointer);
        SRECT::SetEmpty(&displayList->focusRect);
    }
}
