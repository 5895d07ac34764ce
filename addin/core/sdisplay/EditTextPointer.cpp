#include "core/sdisplay/EditTextPointer.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "core/CorePlayer/CorePlayer.h"
#include "core/GeomMatrix.h"
#include "core/PlayerHost/View.h"
#include "core/URLRequest.h"
#include "core/edittext/RichEdit.h"
#include "core/player/MouseEventDispatcher.h"
#include "core/player/StageHitTest.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"

namespace {

constexpr int32_t kShiftKeyCode = 16;
constexpr int32_t kDefaultDoubleClickMs = 500;
// From this version a third rapid click selects a paragraph and a fourth does nothing.
constexpr int32_t kClickCycleVersion = 10;
// Before this version a press elsewhere takes the typing focus from a field.
constexpr int32_t kKeepFocusVersion = 9;
constexpr int32_t kMaxNesting = 256;

bool IsField(SObject* object) {
    return object != nullptr && object->m_character != nullptr && object->m_character->type == SCharacter::kEditText &&
           EditTextObject::Get(object) != nullptr;
}

SObject* Live(CorePlayer* player, DisplayList* display, SObject* object) {
    if (object == nullptr || display == nullptr || player->hitTest == nullptr) return nullptr;
    return player->hitTest->IsLive(display, object) && IsField(object) ? object : nullptr;
}

// The stage point in the field's own space, where its text lies (twips). Fields script made
// belong to no display list, so the matrices are joined here rather than by the object.
bool FieldPoint(SObject* field, int32_t x, int32_t y, SPOINT* out) {
    GeomMatrix total, inverse;
    field->GetConcatenatedMatrix(&total);
    if (!GeomMatrix::Invert(total, &inverse, nullptr)) return false;
    GeomMatrix::TransformPoint(inverse, SPOINT{x, y}, out);
    return true;
}

// Activated links: "event:" links go to the field's script object of the newer engine, others
// to the player's URL requests in the name of the field's movie.
class FieldLinks final : public RichEdit::LinkHost {
public:
    FieldLinks(CorePlayer* player, SObject* field) : m_player(player), m_field(field) {
        if (player->mouseDispatcher != nullptr) m_script = player->mouseDispatcher->GetScriptObject(field);
    }
    bool HasScriptObject() const override { return m_script != nullptr && EditTextPointer::s_scriptFields != nullptr; }
    void DispatchLinkEvent(const std::string& text) override {
        EditTextPointer::s_scriptFields->dispatchLink(m_script, text);
    }
    void QueueURLRequest(const std::string& url, const std::string& target) override {
        if (url.empty()) return;
        auto* request = new URLRequest;
        request->url = url;
        request->hasTarget = true;
        request->target = target;
        request->userInitiated = m_player->IsUserActionAllowed();
        ScriptPlayer* movie = m_field->m_character->player;
        if (HasScriptObject()) request->requestorContext = EditTextPointer::s_scriptFields->securityContext(m_script);
        if (request->requestorContext == nullptr && movie != nullptr)
            request->requestorContext = m_player->MovieSecurityContext(movie);
        if (m_script == nullptr) {
            // A legacy field's "asfunction:" links call the function from the field's timeline.
            request->allowScriptFunction = true;
            const SObject* holder = m_field->m_parent;
            while (holder != nullptr && holder->m_thread == nullptr) holder = holder->m_parent;
            if (holder != nullptr)
                request->requestingThread = std::shared_ptr<void>(holder->m_thread->GetHandle(), [](void* handle) {
                    static_cast<ScriptThreadHandle*>(handle)->Release();
                });
        }
        m_player->QueueURLRequest(request);
    }

private:
    CorePlayer* m_player;
    SObject* m_field;
    const void* m_script = nullptr;
};

// A script field hears the "scroll" its scrolling by the pointer left pending.
void NotifyScrolled(CorePlayer* player, SObject* field) {
    const EditTextPointer::ScriptFields* script = EditTextPointer::s_scriptFields;
    if (script == nullptr || player->mouseDispatcher == nullptr) return;
    if (const void* object = player->mouseDispatcher->GetScriptObject(field)) script->deliverScroll(object);
}

}  // namespace

EditTextPointer* EditTextPointer::Instance() {
    static EditTextPointer pointer;
    return &pointer;
}

bool EditTextPointer::PointerEvent(CorePlayer* player, DisplayList* display, SObject* hit, int32_t kind, int32_t x,
                                   int32_t y, int32_t clickCount) {
    if (player == nullptr || display == nullptr) return false;
    SObject* field = Live(player, display, kind == CorePlayer::kMouseGone ? nullptr : hit);
    switch (kind) {
    case CorePlayer::kMouseDown: {
        const bool took = Press(player, display, field, x, y, clickCount);
        Hover(player, display, Live(player, display, field), x, y, true);
        return took;
    }
    case CorePlayer::kMouseUp: {
        const bool took = m_press.display == display && Live(player, display, m_press.field) != nullptr;
        m_releasedPress = took ? m_press.field : nullptr;
        m_releaseTaken =
            took && m_press.field == display->textFocusObject && EditTextObject::Get(m_press.field)->dragging();
        Release(player, display, Live(player, display, field), x, y);
        Hover(player, display, Live(player, display, hit), x, y, false);
        return took;
    }
    case CorePlayer::kMouseMove:
    case CorePlayer::kMouseLockedMove:
    case CorePlayer::kMouseFrame:
    case CorePlayer::kMouseGone: {
        bool took = false;
        SObject* pressed = m_press.display == display ? Live(player, display, m_press.field) : nullptr;
        RichEdit* edit = pressed != nullptr ? EditTextObject::Get(pressed) : nullptr;
        SPOINT local;
        if (kind != CorePlayer::kMouseGone && edit != nullptr && edit->dragging() &&
            FieldPoint(pressed, x, y, &local)) {
            edit->MouseMove(local.x, local.y);
            pressed->Modify(SObject::kChangedDrawing);
            took = true;
        }
        // A still pointer outside a field it is selecting in scrolls the field, frame by frame.
        if (kind == CorePlayer::kMouseFrame && edit != nullptr && FieldPoint(pressed, x, y, &local) &&
            edit->AutoScrollWhileSelecting(local.x, local.y, player->GetTime())) {
            pressed->Modify(SObject::kChangedDrawing);
            NotifyScrolled(player, pressed);
        }
        Hover(player, display, field, x, y, player->mouseButtonState == 1);
        return took;
    }
    case CorePlayer::kRightDown: return SecondaryPress(player, display, field, x, y);
    default: return false;
    }
}

bool EditTextPointer::SecondaryPress(CorePlayer* player, DisplayList* display, SObject* field, int32_t x, int32_t y) {
    RichEdit* edit = field != nullptr ? EditTextObject::Get(field) : nullptr;
    if (edit == nullptr || display->textFocusObject == field) return false;
    if ((edit->flags() & RichEdit::kNoSelect) != 0 && player->GetCurrentDwzVersion() >= kKeepFocusVersion) return false;
    SPOINT local;
    if (!FieldPoint(field, x, y, &local)) return false;
    // The menu that follows acts on the field: it takes the focus, with the caret under the
    // pointer unless that is a link.
    if (edit->GetLinkAtPoint(local.x, local.y, nullptr) == nullptr) {
        int line = 0, offset = 0;
        edit->FindCharAtPoint(local.x + edit->hscroll(), local.y, &line, &offset, true, false);
        const int64_t at = edit->GetTextIndex(line, offset);
        edit->SetSelection(at, at);
    }
    TakeFocus(player, display, field);
    if (Live(player, display, field) != nullptr) field->Modify(SObject::kChangedDrawing);
    return true;
}

bool EditTextPointer::Wheel(CorePlayer* player, DisplayList* display, SObject* under, int32_t delta) {
    if (display == nullptr || delta == 0) return false;
    int32_t nesting = 0;
    for (SObject* o = under; o != nullptr && nesting < kMaxNesting; o = o->m_parent, ++nesting) {
        RichEdit* edit = IsField(o) ? EditTextObject::Get(o) : nullptr;
        if (edit == nullptr || !edit->mouseWheelEnabled()) continue;
        // A bound field shows its variable's value before it moves.
        edit->RefreshFromVariable();
        edit->ScrollBy(-delta);
        o->Modify(SObject::kChangedDrawing);
        if (player != nullptr) NotifyScrolled(player, o);
        return true;
    }
    return false;
}

int32_t EditTextPointer::CountClick(CorePlayer* player, int32_t x, int32_t y, int32_t clickCount) {
    const int32_t now = player->GetTime();
    if (clickCount == -1) {
        const int32_t limit =
            player->mouseDispatcher != nullptr ? player->mouseDispatcher->GetDoubleClickTime() : kDefaultDoubleClickMs;
        const bool near =
            std::abs(int64_t{x} - m_lastDown.x) <= kClickSlop && std::abs(int64_t{y} - m_lastDown.y) <= kClickSlop;
        const bool again = m_lastCount != 0 && near && int64_t{now} - m_lastDownTime < limit;
        if (!again)
            clickCount = 1;
        else if (player->GetCurrentDwzVersion() >= kClickCycleVersion)
            clickCount = m_lastCount >= 3 ? 0 : m_lastCount + 1;
        else
            clickCount = 2;
    }
    m_lastDownTime = now;
    m_lastDown = SPOINT{x, y};
    m_lastCount = clickCount;
    return clickCount;
}

bool EditTextPointer::Press(CorePlayer* player, DisplayList* display, SObject* field, int32_t x, int32_t y,
                            int32_t clickCount) {
    m_press = PressRecord{};
    if (field == nullptr) {
        // Older content loses the typing focus to a press anywhere else.
        if (display->textFocusObject != nullptr && player->GetCurrentDwzVersion() < kKeepFocusVersion)
            display->SetTextFocus(nullptr, true);
        return false;
    }
    RichEdit* edit = EditTextObject::Get(field);
    SPOINT local;
    if (!FieldPoint(field, x, y, &local)) return false;
    std::string target;
    bool imageLink = false;
    const char* url = edit->GetLinkAtPoint(local.x, local.y, &target, &imageLink);
    const int32_t count = CountClick(player, x, y, clickCount);
    const bool shift = player->IsKeyDown(kShiftKeyCode, true);
    if (url != nullptr) {
        m_press.link = true;
        m_press.imageLink = imageLink;
        m_press.url = url;
        m_press.target = target;
    }
    // Taking the focus may run script ("mouseFocusChange", focus handlers) that cancels the
    // change or removes the field.
    TakeFocus(player, display, field);
    field = Live(player, display, field);
    if (field == nullptr) return false;
    m_press.field = field;
    m_press.display = display;
    m_press.local = local;
    if (display->textFocusObject != field || url != nullptr) return true;
    edit = EditTextObject::Get(field);
    // A multi-click with shift held, and the fourth rapid click, do nothing.
    if (count == 0 || (count > 1 && shift)) return true;
    edit->MouseDown(local.x, local.y, count, shift);
    field->Modify(SObject::kChangedDrawing);
    return true;
}

void EditTextPointer::TakeFocus(CorePlayer* player, DisplayList* display, SObject* field) {
    if (display->textFocusObject == field) return;
    if (field->GetDisplayList() == display) {
        display->SetButtonFocus(field, true, DisplayList::kFocusPointer, true);
        return;
    }
    // A field script made belongs to no list: its script hears the change first.
    if (display->DispatchFocusChange(field, DisplayList::kFocusPointer, 0)) return;
    if (Live(player, display, field) == nullptr) return;
    display->SetTextFocus(field, true);
    if (display->textFocusObject == field) player->TextFocusTaken(field, DisplayList::kFocusPointer);
}

void EditTextPointer::Release(CorePlayer* player, DisplayList* display, SObject* under, int32_t x, int32_t y) {
    PressRecord press = std::move(m_press);
    m_press = PressRecord{};
    if (press.display != display) return;
    SObject* field = Live(player, display, press.field);
    if (field == nullptr) return;
    RichEdit* edit = EditTextObject::Get(field);
    edit->MouseUp();
    if (!press.link || under != field) return;
    SPOINT local;
    if (!FieldPoint(field, x, y, &local)) return;
    std::string target;
    bool imageLink = false;
    const char* url = edit->GetLinkAtPoint(local.x, local.y, &target, &imageLink);
    if (url == nullptr || press.url != url || press.imageLink != imageLink) return;
    // A text link is followed only when the pointer stayed where it was pressed.
    if (!imageLink && (std::abs(int64_t{local.x} - press.local.x) > kLinkSlop ||
                       std::abs(int64_t{local.y} - press.local.y) > kLinkSlop))
        return;
    FollowLink(player, field, press.url, press.target);
}

void EditTextPointer::FollowLink(CorePlayer* player, SObject* field, const std::string& url,
                                 const std::string& target) {
    FieldLinks links(player, field);
    RichEdit::ActivateLink(links, url, target);
}

void EditTextPointer::ReleaseTargets(CorePlayer* player, int32_t x, int32_t y, ViewReleaseTargets* out) {
    DisplayList* display = player->GetDisplayList();
    if (display == nullptr || player->hitTest == nullptr) return;
    out->released = player->hitTest->HitTestPoint(display, x, y);
    SObject* focus = display->focusObject != nullptr && player->hitTest->IsLive(display, display->focusObject)
                         ? display->focusObject
                         : nullptr;
    if (SObject* field = Live(player, display, display->textFocusObject);
        field != nullptr && EditTextObject::Get(field)->IsEditable())
        out->focusedField = field;
    out->pressedField = Live(player, display, m_releasedPress);
    out->scriptFocus = focus;
    out->focusWantsKeyboard =
        focus != nullptr && player->scriptNeedsSoftKeyboard && player->scriptNeedsSoftKeyboard(focus);
    out->hostKeepsKeyboard = player->scriptKeepsSoftKeyboard && player->scriptKeepsSoftKeyboard();
    out->fieldTookRelease = m_releaseTaken && out->focusedField != nullptr && out->focusedField == out->pressedField;
    m_releasedPress = nullptr;
    m_releaseTaken = false;
}

bool EditTextPointer::FieldKeyboardArea(CorePlayer*, SObject* field, SRECT* bounds, SRECT* caret) {
    RichEdit* edit = IsField(field) ? EditTextObject::Get(field) : nullptr;
    if (edit == nullptr || edit->IsReadOnly()) return false;
    if (!field->GetStageBounds(bounds)) *bounds = SRECT{0, 0, 0, 0};
    // Without a caret box the keyboard keeps the field's top-left corner in view.
    RichEdit::Rect box;
    SRECT local{0, 0, 0, 0};
    SRECT own{0, 0, 0, 0};
    field->CalcBounds(&own, true);
    if (edit->GetCharBoundaries(edit->selectionEnd(), &box, true))
        local = SRECT{box.xmin, box.xmax, box.ymin, box.ymax};
    else
        local = SRECT{own.xmin, own.xmin, own.ymin, own.ymin};
    GeomMatrix toStage;
    field->GetConcatenatedMatrix(&toStage);
    GeomMatrix::TransformRect(toStage, local, caret);
    return true;
}

void EditTextPointer::ObjectKeyboardArea(CorePlayer*, SObject* object, SRECT* bounds, SRECT* interest) {
    if (!object->GetStageBounds(bounds)) *bounds = SRECT{0, 0, 0, 0};
    SRECT own{0, 0, 0, 0};
    object->CalcBounds(&own, true);
    GeomMatrix toStage;
    object->GetConcatenatedMatrix(&toStage);
    GeomMatrix::TransformRect(toStage, own, interest);
}

void EditTextPointer::Hover(CorePlayer* player, DisplayList* display, SObject* field, int32_t x, int32_t y,
                            bool pressed) {
    // The field the pointer left shows its links' own formats again.
    SObject* old = m_hoverDisplay == display ? Live(player, display, m_hoverField) : nullptr;
    if (old != nullptr && old != field && EditTextObject::Get(old)->UpdateLinkHover(INT_MIN, INT_MIN, false))
        old->Modify(SObject::kChangedDrawing);
    m_hoverField = field;
    m_hoverDisplay = display;
    m_cursorState = kOverNothing;
    SPOINT local;
    if (field == nullptr || !FieldPoint(field, x, y, &local)) return;
    RichEdit* edit = EditTextObject::Get(field);
    if (edit->UpdateLinkHover(local.x, local.y, pressed)) field->Modify(SObject::kChangedDrawing);
    if (edit->GetLinkAtPoint(local.x, local.y, nullptr) != nullptr)
        m_cursorState = kOverLink;
    else if ((edit->flags() & RichEdit::kNoSelect) == 0)
        m_cursorState = kOverText;
}
