// The View's text input into the text field that has the typing focus.
#include <algorithm>

#include "core/ClipEvents.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/edittext/RichEdit.h"
#include "core/player/MouseEventDispatcher.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/EditTextPointer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"

namespace {

bool IsField(SObject* object) {
    return object != nullptr && object->m_character != nullptr && object->m_character->type == SCharacter::kEditText &&
           EditTextObject::Get(object) != nullptr;
}

int64_t Clamp(RichEdit* edit, int32_t at) { return std::clamp<int64_t>(at, 0, edit->textLength()); }

class FieldTarget final : public ViewTextTarget {
public:
    void Bind(CorePlayer* player, SObject* field) {
        m_player = player;
        m_field = field;
        m_edit = EditTextObject::Get(field);
    }
    bool IsEditable() override { return m_edit->IsEditable(); }
    bool InsertText(const std::u16string& text) override {
        const void* object = ScriptObject();
        const EditTextPointer::ScriptFields* script = EditTextPointer::s_scriptFields;
        if (object != nullptr && script->dispatchTextInput != nullptr && script->dispatchTextInput(object, text))
            return true;
        if (!StillFocused()) return true;
        m_edit->InsertText(text, true);
        m_edit->ScrollToCaret();
        if (StillFocused()) {
            if (object != nullptr && script->dispatchChange != nullptr) script->dispatchChange(object);
            m_player->QueueFieldChange(m_field);
            m_field->Modify(SObject::kChangedDrawing);
        }
        return true;
    }
    void SetComposition(const std::u16string& text, int32_t start, int32_t end) override {
        m_edit->SetComposition(text, start, end);
        m_field->Modify(SObject::kChangedDrawing);
    }
    void EndComposition(const std::u16string& text, bool /*commit*/) override {
        m_edit->CommitComposition(text);
        m_field->Modify(SObject::kChangedDrawing);
        // A legacy field's listeners hear the committed text as a change.
        if (ScriptObject() == nullptr) m_player->SendTextFieldEvent(m_field, kEventChanged);
    }
    bool GetSelection(int32_t* start, int32_t* end) override {
        *start = static_cast<int32_t>(m_edit->selectionBegin());
        *end = static_cast<int32_t>(m_edit->selectionEnd());
        return true;
    }
    void SetSelection(int32_t start, int32_t end) override {
        m_edit->SetSelection(Clamp(m_edit, start), Clamp(m_edit, end));
        m_field->Modify(SObject::kChangedDrawing);
    }
    bool GetCompositionRange(int32_t* start, int32_t* end) override {
        if (!m_edit->HasComposition()) return false;
        *start = static_cast<int32_t>(m_edit->compositionStart());
        *end = static_cast<int32_t>(m_edit->compositionEnd());
        return true;
    }
    bool GetCharacterRect(int32_t start, int32_t end, SRECT* rect) override {
        RichEdit::Rect box;
        if (start < 0 || start > m_edit->textLength() || !m_edit->GetCharBoundaries(start, &box, start == end))
            return false;
        if (end > start) {
            RichEdit::Rect last;
            if (m_edit->GetCharBoundaries(Clamp(m_edit, end) - 1, &last, false))
                box.xmax = std::max(box.xmax, last.xmax);
        }
        if (start == end) box.xmax = box.xmin;
        int32_t x0 = box.xmin, y0 = box.ymin, x1 = box.xmax, y1 = box.ymax;
        m_player->LocalToGlobal(m_field, &x0, &y0, false);
        m_player->LocalToGlobal(m_field, &x1, &y1, false);
        *rect = SRECT{x0, x1, y0, y1};
        return true;
    }
    bool GetTextInRange(int32_t start, int32_t end, std::u16string* out) override {
        *out = m_edit->GetTextUTF16(Clamp(m_edit, start), Clamp(m_edit, end));
        return true;
    }

private:
    const void* ScriptObject() {
        if (EditTextPointer::s_scriptFields == nullptr || m_player->mouseDispatcher == nullptr) return nullptr;
        return m_player->mouseDispatcher->GetScriptObject(m_field);
    }
    bool StillFocused() {
        DisplayList* list = m_player->GetDisplayList();
        return list != nullptr && list->textFocusObject == m_field && EditTextObject::Get(m_field) == m_edit;
    }

    CorePlayer* m_player = nullptr;
    SObject* m_field = nullptr;
    RichEdit* m_edit = nullptr;
};

}  // namespace

ViewTextTarget* CorePlayer::FocusedEditTextTarget() {
    static FieldTarget target;
    DisplayList* list = GetDisplayList();
    if (tornDown || list == nullptr || !IsField(list->textFocusObject)) return nullptr;
    target.Bind(this, list->textFocusObject);
    return &target;
}
