// The player's keyboard and pointer entry points, as the view hands input over: the player-wide
// legacy broadcasts and clip events of a user's event, keyboard navigation of the focus, the
// cursor's visibility. Defined with the legacy engine, whose broadcasts they make.
#include <algorithm>

#include "core/ClipEvents.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/edittext/RichEdit.h"
#include "core/player/MouseEventDispatcher.h"
#include "core/player/StageHitTest.h"
#include "core/player/TextFieldPointer.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/EditTextPointer.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

// Script key codes the focus keys have.
constexpr int32_t kTabCode = 9;
constexpr int32_t kEnterCode = 13;
constexpr int32_t kShiftCode = 16;
constexpr int32_t kSpaceCode = 32;
constexpr int32_t kLeftCode = 37;
constexpr int32_t kUpCode = 38;
constexpr int32_t kRightCode = 39;
constexpr int32_t kDownCode = 40;

// Special-key kinds of the key record.
constexpr int32_t kClearKind = 7;
constexpr int32_t kCutKind = 9;
constexpr int32_t kCopyKind = 10;
constexpr int32_t kPasteKind = 11;
constexpr int32_t kSelectAllKind = 12;
constexpr int32_t kEnterKind = 13;
constexpr int32_t kTabKind = 18;
constexpr int32_t kSpaceKind = 32;
// Two special kinds focus navigation and typing leave alone.
constexpr int32_t kIgnoredKindA = 77;
constexpr int32_t kIgnoredKindB = 81;
// Flag indexes of the key record's modifiers.
constexpr int kShiftFlag = 1;
constexpr int kControlFlag = 2;
constexpr int kOptionFlag = 3;
constexpr int kCommandFlag = 4;
// Content from this version hears Mouse's onMouseWheel.
constexpr int32_t kWheelBroadcastVersion = 6;
// Content from this version hears the clipboard commands and its typing as script events.
constexpr int32_t kClipboardEventVersion = 10;

constexpr uint32_t Bit(int index) { return 1u << index; }

const char* ClipboardCommandName(int32_t kind) {
    switch (kind) {
    case kClearKind: return "clear";
    case kCutKind: return "cut";
    case kCopyKind: return "copy";
    case kPasteKind: return "paste";
    case kSelectAllKind: return "selectAll";
    default: return nullptr;
    }
}

bool IsTextField(const SObject* object) {
    return object != nullptr && object->m_character != nullptr && object->m_character->type == SCharacter::kEditText &&
           EditTextObject::Get(object) != nullptr;
}

// The timeline the focused object belongs to (itself or its nearest ancestor with one), when
// that timeline has a script object.
// The assertion lines of a key whose movie and script object run in different contexts.
constexpr int32_t kKeyDownContextLine = 2828;
constexpr int32_t kKeyUpContextLine = 3917;

SObject* FocusTimeline(SObject* focus) {
    SObject* timeline = focus;
    while (timeline != nullptr && timeline->m_thread == nullptr) timeline = timeline->m_parent;
    if (timeline == nullptr || timeline->GetScriptObject() == nullptr) return nullptr;
    return timeline->m_thread->GetScriptPlayer() != nullptr ? timeline : nullptr;
}

void AppendCodePoint(std::u16string* text, int32_t code) {
    if (code < 0 || code > 0x10FFFF) return;
    if (code < 0x10000) {
        text->push_back(static_cast<char16_t>(code));
        return;
    }
    const int32_t v = code - 0x10000;
    text->push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
    text->push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
}

// A key record to the field: a special key through the field's key bindings with the record's
// modifiers, a character typed as user input. True when the field took it.
bool ApplyKeyToField(RichEdit* edit, const PlatformKeyEvent& event) {
    int modifiers = 0;
    if (event.flags[kCommandFlag]) modifiers |= RichEdit::kModCommand;
    if (event.flags[kOptionFlag]) modifiers |= RichEdit::kModOption;
    if (event.flags[kShiftFlag]) modifiers |= RichEdit::kModShift;
    if (event.flags[kControlFlag]) modifiers |= RichEdit::kModControl;
    if (event.flags[PlatformKeyEvent::kSpecialKeyFlag]) return edit->KeyDown(event.code, modifiers);
    // Control characters and Command chords are no text.
    if (event.code < 32 || event.code == 127 || event.flags[kCommandFlag] || !edit->IsEditable()) return false;
    return edit->TypeChar(static_cast<uint32_t>(event.code));
}

int32_t ArrowDirection(int32_t code) {
    switch (code) {
    case kUpCode: return DisplayList::kUp;
    case kDownCode: return DisplayList::kDown;
    case kRightCode: return DisplayList::kRight;
    case kLeftCode: return DisplayList::kLeft;
    default: return -1;
    }
}

}  // namespace

bool CorePlayer::HandleKeyEvent(const PlatformKeyEvent& event, bool down) {
    if (tornDown || displayList == nullptr) return false;
    UserEventScope user(this);
    DisplayList* list = displayList;
    bool heard = DeliverKeyEvent(event, down, nullptr);
    if (down && !tornDown && displayList == list) heard = RunKeyPressActions(event) || heard;
    // The listeners may have reset the player.
    if (!down || tornDown || displayList != list) return heard;
    NavigateFocusWithKey(event, nullptr);
    return heard;
}

bool CorePlayer::DeliverKeyEvent(const PlatformKeyEvent& event, bool down, bool* prevented) {
    if (prevented != nullptr) *prevented = false;
    if (tornDown || displayList == nullptr) return false;
    lastKeyEvent = event;
    keyLocation = event.value;
    // The key belongs to the content that has the focus: its movie's security context, which
    // should be the one its timeline's script object runs in.
    if (SObject* timeline = FocusTimeline(displayList->focusObject)) {
        lastKeyEvent->securityContext = MovieSecurityContext(timeline->m_thread->GetScriptPlayer());
        if (lastKeyEvent->securityContext == nullptr) PlayerTrace("SecurityContext is NULL\n");
        const void* script = mouseDispatcher != nullptr ? mouseDispatcher->GetScriptObject(timeline) : nullptr;
        SecurityContext* scriptContext = script != nullptr && EditTextPointer::s_scriptFields != nullptr
                                             ? EditTextPointer::s_scriptFields->securityContext(script)
                                             : nullptr;
        if (scriptContext != nullptr && lastKeyEvent->securityContext != nullptr &&
            scriptContext != lastKeyEvent->securityContext)
            ReportAssertFailure("View", down ? kKeyDownContextLine : kKeyUpContextLine);
    }
    keyIsDown = down;
    const int32_t code = lastKeyEvent->GetScriptKeyCode();
    if (code != PlatformKeyEvent::kNoKeyCode) {
        auto at = std::find(keysDown.begin(), keysDown.end(), code);
        if (!down && at != keysDown.end()) keysDown.erase(at);
        // Keys whose release never came are forgotten oldest first.
        if (down && at == keysDown.end()) {
            if (keysDown.size() >= kMaxKeysDown) keysDown.erase(keysDown.begin());
            keysDown.push_back(code);
        }
    }
    UserEventScope user(this);
    DisplayList* list = displayList;
    // The position a Tab resumes from when nothing has it any more (kept also across a
    // deactivation, which clears the focus).
    if (down) list->RememberTabPosition();
    bool heard = false;
    if (scriptKeyEvents) heard = scriptKeyEvents(*lastKeyEvent, down, prevented);
    if (tornDown || displayList != list) return heard;
    // The clips' own key handlers hear the key before the "Key" listeners.
    inKeyEvent = down;
    heard = SendClipEventToAll(Bit(down ? kEventKeyDown : kEventKeyUp), 1) || heard;
    inKeyEvent = false;
    if (tornDown || displayList != list) return heard;
    heard = BroadcastLegacyEvent("Key", down ? "onKeyDown" : "onKeyUp", nullptr, 0, true) || heard;
    return heard;
}

bool CorePlayer::RunKeyPressActions(const PlatformKeyEvent& event) {
    if (tornDown || displayList == nullptr || settingsDialogOpen) return false;
    UserEventScope user(this);
    return SendLegacyKeyPress(event.code);
}

bool CorePlayer::RaiseClipboardCommand(const PlatformKeyEvent& event) {
    if (tornDown || displayList == nullptr || !scriptKeyPressEvent) return false;
    if (!event.flags[PlatformKeyEvent::kSpecialKeyFlag] || GetCurrentDwzVersion() < kClipboardEventVersion)
        return false;
    const char* type = ClipboardCommandName(event.code);
    if (type == nullptr || IsTextField(displayList->focusObject)) return false;
    UserEventScope user(this);
    bool heard = false;
    const bool paste = event.code == kPasteKind;
    // The clipboard opens to script only while it handles the paste.
    if (paste) clipboardAccessTime = GetTime() + kClipboardGraceInterval;
    scriptKeyPressEvent(type, nullptr, &heard);
    if (paste) clipboardAccessTime = -1;
    return heard;
}

bool CorePlayer::NavigateFocusWithKey(const PlatformKeyEvent& event, int32_t* out) {
    if (out != nullptr) *out = 0;
    if (skipNextNavigation) {
        skipNextNavigation = false;
        return true;
    }
    DisplayList* list = displayList;
    if (tornDown || list == nullptr) return false;
    PlatformKeyEvent key = event;
    const int32_t code = key.GetScriptKeyCode();
    const bool special = key.flags[PlatformKeyEvent::kSpecialKeyFlag];
    if (code == kTabCode) {
        if (list->tabFocusObject == nullptr && list->lastTabFocusObject != nullptr) {
            list->tabFocusObject = list->lastTabFocusObject;
            list->tabFocusBounds = list->lastTabFocusBounds;
        }
        const bool backward = key.flags[kShiftFlag] || IsKeyDown(kShiftCode, true);
        list->TabToNext(backward, out);
        return list->tabFocusObject != nullptr;
    }
    // Typing in a text field keeps the arrows, Enter and space for the field; a focus without
    // its rectangle shown moves with Tab only.
    if (list->tabFocusObject == nullptr || list->textFocusObject != nullptr || SRECT::IsEmpty(list->tabFocusBounds))
        return false;
    if (special && (key.code == kIgnoredKindA || key.code == kIgnoredKindB)) return false;
    list->RememberTabPosition();
    if (const int32_t direction = ArrowDirection(code); direction >= 0) {
        list->MoveFocusInDirection(direction);
        return true;
    }
    const bool scriptFocus = scriptKeyPressEvent && list->focusObject != nullptr;
    if (code == kEnterCode || code == kSpaceCode) {
        // Nothing to click leaves Enter and space to newer content's own focus object.
        return list->ActivateFocusedButton() || !scriptFocus || GetCurrentDwzVersion() < kClipboardEventVersion;
    }
    if (scriptFocus && !special && GetCurrentDwzVersion() >= kClipboardEventVersion) return false;
    return list->tabFocusObject != nullptr;
}

void CorePlayer::CallVariableChanged(SObject* field, const std::string& variable) {
    SObject* timeline = field->m_parent;
    while (timeline != nullptr && timeline->m_thread == nullptr) timeline = timeline->m_parent;
    if (timeline == nullptr || legacyScript == nullptr) return;
    ScriptObject* object = legacyScript->ClipObject(timeline->m_thread);
    if (object == nullptr) return;
    const std::string name = variable + "_changed";
    ScriptAtom function;
    if (!GetVariable(object, name.c_str(), &function, true) || !function.IsObject() ||
        !function.GetObject()->m_isFunction)
        return;
    // A call refused at the depth limit leaves nothing on the stack; every other leaves its result.
    const bool leavesResult = !actionDepthExceeded;
    if (CallMethodByName(object, name.c_str(), 0)) DoActions(0);
    if (leavesResult && legacyScript != nullptr) legacyScript->PopStack();
}

bool CorePlayer::TypeKey(const PlatformKeyEvent& event) {
    DisplayList* list = displayList;
    if (tornDown || list == nullptr) return false;
    UserEventScope user(this);
    SObject* field = list->textFocusObject;
    if (RichEdit* edit = IsTextField(field) ? EditTextObject::Get(field) : nullptr) {
        const std::u16string before = edit->GetTextUTF16(0, edit->textLength());
        if (!ApplyKeyToField(edit, event)) return true;
        const bool changed = edit->GetTextUTF16(0, edit->textLength()) != before;
        const bool enter = event.flags[PlatformKeyEvent::kSpecialKeyFlag] && event.code == kEnterKind;
        if (changed && !edit->boundPath().empty()) {
            edit->UpdateVariable();
            CallVariableChanged(field, edit->variableName());
            if (tornDown || displayList != list) return true;
        }
        if ((changed || (enter && GetCurrentDwzVersion() >= 9)) && list->textFocusObject == field) {
            const EditTextPointer::ScriptFields* script = EditTextPointer::s_scriptFields;
            const void* object = mouseDispatcher != nullptr ? mouseDispatcher->GetScriptObject(field) : nullptr;
            if (object != nullptr && script != nullptr && script->dispatchChange != nullptr)
                script->dispatchChange(object);
            if (changed) QueueFieldChange(field);
        }
        field->Modify(SObject::kChangedDrawing);
        return true;
    }
    if (!scriptKeyPressEvent || GetCurrentDwzVersion() < kClipboardEventVersion) return false;
    const bool special = event.flags[PlatformKeyEvent::kSpecialKeyFlag];
    const bool command = event.flags[kCommandFlag];
    std::u16string text;
    if (!special && !command) {
        if (event.code == 0) return false;
        AppendCodePoint(&text, event.code == kTabKind ? 9 : event.code);
    } else if (special && event.code == kEnterKind) {
        text = u"\r";
    } else if (special && event.code == kSpaceKind) {
        text = u" ";
    } else {
        if (special && (event.code == kIgnoredKindA || event.code == kIgnoredKindB)) return false;
        return !command;
    }
    bool heard = false;
    scriptKeyPressEvent("textInput", &text, &heard);
    return heard;
}

bool CorePlayer::HandlePointerEvent(int32_t kind, int32_t x, int32_t y, int32_t clickCount) {
    // While a modal operation (a print dialog) runs the content hears no button or motion.
    if (tornDown || displayList == nullptr || (modal && kind != kMouseGone)) return false;
    lastMousePoint.x = x;
    lastMousePoint.y = y;
    if (kind == kMouseGone)
        mouseOutside = true;
    else if (kind == kMouseMove || kind == kMouseLockedMove)
        mouseOutside = false;
    UserEventScope user(this);
    const char* event = nullptr;
    uint32_t clipEvent = 0;
    switch (kind) {
    case kMouseMove:
    case kMouseLockedMove:
        event = "onMouseMove";
        clipEvent = Bit(kEventMouseMove);
        break;
    case kMouseDown:
        event = "onMouseDown";
        clipEvent = Bit(kEventMouseDown);
        break;
    case kMouseUp:
        event = "onMouseUp";
        clipEvent = Bit(kEventMouseUp);
        break;
    case kRightDown: event = "onRightMouseDown"; break;
    case kRightUp: event = "onRightMouseUp"; break;
    case kMiddleDown: event = "onCenterMouseDown"; break;
    case kMiddleUp: event = "onCenterMouseUp"; break;
    default: break;
    }
    // A dragged object follows the pointer before anything hears the move.
    if ((kind == kMouseMove || kind == kMouseLockedMove) && dragObject != nullptr) {
        UpdateDrag(&x, &y);
        lastMousePoint.x = x;
        lastMousePoint.y = y;
    }
    DisplayList* list = displayList;
    bool heard = event != nullptr && BroadcastLegacyEvent("Mouse", event, nullptr, 0, true);
    if (clipEvent != 0) heard = SendClipEventToAll(clipEvent, 1) || heard;
    if (tornDown || displayList != list) return heard;
    bool downResult = false;
    heard = RouteMouseEvent(list, kind, x, y, clickCount, &downResult) || heard;
    // The secondary button opens the context menu once the press has been heard.
    if (kind == kRightDown && !tornDown && displayList == list) OpenContextMenu(x, y);
    // What the pointer is over now chooses its shape.
    if (!tornDown && displayList == list) UpdateCursor();
    return heard;
}

bool CorePlayer::HandleMouseWheel(int32_t delta, int32_t x, int32_t y) {
    if (tornDown || displayList == nullptr || modal) return false;
    lastMousePoint.x = x;
    lastMousePoint.y = y;
    UserEventScope user(this);
    DisplayList* list = displayList;
    // Script content hears the wheel on the object under the pointer, else on the stage.
    if (MouseEventDispatcher* events = mouseDispatcher; events != nullptr && hitTest != nullptr) {
        SObject* hit = hitTest->HitTestPoint(list, x, y);
        if (hit != nullptr && hitTest->IsStaticTextField(hit)) hit = nullptr;
        const void* target = events->GetScriptObject(hit != nullptr ? hit : list->Root());
        if (target != nullptr) events->DispatchWheelEvent(target, delta, x, y);
        if (tornDown || displayList != list) return false;
    }
    SObject* under = list->HitTestPoint(SPOINT{x, y}, 0);
    TextFieldPointer* fields = TextFieldPointer::s_installed;
    const bool scrolled = fields != nullptr && fields->Wheel(this, list, under, delta);
    // Only content from version 6 on hears Mouse's wheel broadcast.
    const bool heard = GetCurrentDwzVersion() >= kWheelBroadcastVersion && BroadcastMouseWheel(delta, under);
    UpdateNextDeadline();
    return heard || scrolled;
}

bool CorePlayer::ShowMouse(bool show) {
    const bool wasVisible = !mouseHidden;
    if (show) {
        mouseHidden = false;
        mouseHidePending = false;
    } else if (CanHideMouse()) {
        mouseHidden = true;
        mouseHidePending = false;
    } else {
        mouseHidePending = true;
    }
    return wasVisible;
}
