// The focus kept while the settings dialog is open: taken from the main display list once, and
// given back when the dialog closes; the pointer and key events sent to every clip.
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"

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

void CorePlayer::KeepTabPositionAndClearFocus() {
    DisplayList* list = displayList;
    if (list == nullptr) return;
    list->RememberTabPosition();
    list->SetFocusObject(nullptr, DisplayList::kFocusDeactivate, true, DisplayList::kFocusDeactivate);
}

namespace {

// The clips of the tree, parents before their children.
void CollectClips(SObject* object, std::vector<ScriptThread*>* out) {
    if (object->m_thread != nullptr && object->m_thread->RootObject() == object) out->push_back(object->m_thread);
    for (SObject* child = object->m_bottomChild; child != nullptr; child = child->m_above) CollectClips(child, out);
}

}  // namespace

bool CorePlayer::SendClipEventToAll(uint32_t eventBit, int32_t runNow) {
    if (displayList == nullptr || displayList->Root() == nullptr) return false;
    std::vector<ScriptThread*> clips;
    CollectClips(displayList->Root(), &clips);
    // Delivery only queues actions, so the clips collected stay in place until they run.
    bool queued = false;
    for (ScriptThread* clip : clips) {
        // While the settings dialog is open only the system's own clips (the dialog's) take it.
        if (settingsDialogOpen) {
            // A movie without a context of its own runs in the player's current one.
            const SecurityContext* context = MovieSecurityContext(clip->GetScriptPlayer());
            if (context == nullptr) context = GetCurrentContext();
            if (context == nullptr || !context->IsSystemDomain()) continue;
        }
        queued = QueueClipEventHandler(clip, eventBit) || queued;
        queued = clip->SendEvent(eventBit, 0) || queued;
    }
    if (queued && runNow == 1) {
        DoActions(0);
        // The screen shows what the handlers did at once, not at the next frame-timer wake-up.
        // A player the handlers made abort is left to its next tick: that one may delete it, and
        // the input's caller still holds it.
        if (!ShouldAbort()) DoPlay(true);
        if (viewsNeedUpdate) {
            UpdateScreen(displayList);
            viewsNeedUpdate = false;
        }
    }
    return queued;
}
