#include "core/sdisplay/TextFieldBindings.h"

#include "core/CorePlayer.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

TextFieldBindings::TextFieldBindings(CorePlayer* player) : m_player(player) {
    m_player->updateBoundTextFields = [this] { UpdateBoundTextFields(); };
}

RichEdit::VariableHost* TextFieldBindings::For(SObject* field) {
    m_field = field;
    m_fieldUsesVM = field != nullptr && (field->m_flags & SObject::kMovieRunsInVM) != 0;
    return this;
}

bool TextFieldBindings::TimelinePath(std::string* path) {
    // The field stands on the timeline of the nearest clip above it. A binding not announced by
    // For finds none: the object it would name may be gone.
    const SObject* holder = m_field != nullptr ? m_field->m_parent : nullptr;
    m_field = nullptr;
    for (int depth = 0; holder != nullptr && holder->m_thread == nullptr && depth < kMaxNesting; ++depth)
        holder = holder->m_parent;
    if (holder == nullptr || holder->m_thread == nullptr) return false;
    return m_player->GetTargetPath(path, holder->m_thread, '/', false);
}

bool TextFieldBindings::GetVariableText(const std::string& path, std::string* text) {
    return m_player->GetVariableText(nullptr, path.c_str(), text);
}

void TextFieldBindings::SetVariableText(const std::string& path, const std::string& text) {
    m_player->SetVariableText(nullptr, path.c_str(), text.c_str());
}

bool TextFieldBindings::UsesScriptVM() const { return m_fieldUsesVM; }

void TextFieldBindings::UpdateBoundTextFields() {
    // Setting a field's text may run script that changes variables again: that waits for the next
    // update.
    if (m_updating || m_player->GetDisplayList() == nullptr) return;
    m_updating = true;
    Update(m_player->GetDisplayList()->Root(), 0);
    m_updating = false;
}

void TextFieldBindings::Update(SObject* object, int depth) {
    if (object == nullptr || depth >= kMaxNesting) return;
    if (RichEdit* field = EditTextObject::Get(object); field != nullptr && field->RefreshFromVariable())
        object->Modify(SObject::kChangedDrawing);
    for (SObject* child = object->m_bottomChild; child != nullptr; child = child->m_above) Update(child, depth + 1);
}
