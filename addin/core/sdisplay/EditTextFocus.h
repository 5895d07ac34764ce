#pragma once

#include "core/edittext/RichEdit.h"

class SObject;
class DisplayList;
class View;

// A field's focus change as its display list's view hears it: the view's client takes the caret,
// a password field's notice to the input method's helper, the movie-version hint and the focus
// state (the last two only while the field is the list's typing field).
class EditTextFocus final : public RichEdit::FocusClient {
public:
    // Tells the field of the object that focus entered or left it; nothing for an object that
    // holds no field.
    static void SetFocus(SObject* object, bool gained);

    void SelectionChanged(RichEdit& field) override;
    bool NotifyPassword(int32_t argument) override;
    bool HoldsFocus() override;
    void SetLegacyMovie(bool olderThanVersion6) override;
    void FocusChanged(bool focused) override;

private:
    EditTextFocus(SObject* object, DisplayList* list, View* view) : m_object(object), m_list(list), m_view(view) {}

    SObject* m_object;
    DisplayList* m_list;
    View* m_view;
};
