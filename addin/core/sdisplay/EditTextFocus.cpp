#include "core/sdisplay/EditTextFocus.h"

#include "core/GeomMatrix.h"
#include "core/PlayerHost/View.h"
#include "core/SRECT.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

void EditTextFocus::SetFocus(SObject* object, bool gained) {
    RichEdit* edit = object != nullptr ? EditTextObject::Get(object) : nullptr;
    if (edit == nullptr) return;
    DisplayList* list = object->GetDisplayList();
    if (list != nullptr) list->hasFocusedTextField = gained;
    View* view = list != nullptr ? list->GetView() : nullptr;
    if (view == nullptr) {
        edit->SetFocus(gained);
    } else {
        EditTextFocus client(object, list, view);
        edit->SetFocus(gained, &client);
    }
    object->Modify(SObject::kChangedDrawing);
}

void EditTextFocus::SelectionChanged(RichEdit& field) {
    if (!m_view->WantsCaretRect()) return;
    RichEdit::Rect caret;
    if (!field.GetCharBoundaries(field.selectionEnd(), &caret, true)) return;
    GeomMatrix toStage;
    m_object->GetConcatenatedMatrix(&toStage);
    SRECT stage;
    GeomMatrix::TransformRect(toStage, SRECT{caret.xmin, caret.xmax, caret.ymin, caret.ymax}, &stage);
    m_view->SetCaretRect(stage);
}

bool EditTextFocus::NotifyPassword(int32_t argument) {
    return m_view->HasInputHelper() && m_view->NotifyInputHelperPassword(argument);
}

bool EditTextFocus::HoldsFocus() { return m_list->textFocusObject == m_object; }

void EditTextFocus::SetLegacyMovie(bool olderThanVersion6) { m_view->SetFocusedFieldLegacy(olderThanVersion6); }

void EditTextFocus::FocusChanged(bool focused) { m_view->NotifyTextFieldFocus(focused); }
