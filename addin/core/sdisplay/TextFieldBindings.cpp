#include "core/sdisplay/TextFieldBindings.h"

#include <strings.h>

#include <algorithm>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

TextFieldBindings::TextFieldBindings(CorePlayer* player) : m_player(player) {
    m_player->updateBoundTextFields = [this] { UpdateBoundTextFields(); };
    m_player->boundTextFields = this;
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

void TextFieldBindings::ContentChanged(RichEdit& field) {
    if (SObject* object = field.shownBy()) object->Modify(SObject::kChangedDrawing);
}

void TextFieldBindings::RestoreFocus(RichEdit& field) {
    SObject* object = field.shownBy();
    DisplayList* list = object != nullptr ? object->GetDisplayList() : nullptr;
    if (list == nullptr || !list->rememberedTextFocus.valid) return;
    const DisplayList::RememberedTextFocus kept = list->rememberedTextFocus;
    if (object->m_depth != kept.depth || strcasecmp(field.boundPath().c_str(), kept.path.c_str()) != 0) return;
    // Handed back once: a later field of the same place starts afresh.
    list->rememberedTextFocus = {};
    field.SetSelection(kept.selectionBegin, kept.selectionEnd, true);
    field.SetDragging(kept.dragging);
    // Each clamps to what the new field holds; a field that keeps no horizontal scroll takes 0.
    field.SetHScroll(kept.hscroll);
    field.SetScroll(kept.scroll);
    list->SetTextFocus(object, false);
    list->focusObject = object;
}

std::map<std::string, RichEdit*>::iterator TextFieldBindings::Find(const std::string& path, bool caseSensitive) {
    const auto found = bindings.find(path);
    if (found != bindings.end() || caseSensitive) return found;
    // Older content names variables ignoring case.
    return std::find_if(bindings.begin(), bindings.end(),
                        [&path](const auto& entry) { return strcasecmp(entry.first.c_str(), path.c_str()) == 0; });
}

RichEdit* TextFieldBindings::FindBound(const std::string& path, bool caseSensitive) {
    const auto found = Find(path, caseSensitive);
    return found != bindings.end() ? found->second : nullptr;
}

bool TextFieldBindings::MarkForRefresh(const std::string& path) {
    const auto found = Find(path);
    if (found == bindings.end()) return false;
    m_marked.insert(found->first);
    return true;
}

void TextFieldBindings::ShowEmpty(const std::string& path) {
    const auto found = Find(path);
    for (RichEdit* field = found != bindings.end() ? found->second : nullptr; field != nullptr;
         field = field->nextBound())
        if (field->ShowVariableRemoved() && field->shownBy() != nullptr)
            field->shownBy()->Modify(SObject::kChangedDrawing);
}

void TextFieldBindings::UpdateBoundTextFields() {
    // Setting a field's text may run script that changes variables again: that waits for the next
    // update.
    if (m_updating) return;
    m_updating = true;
    const std::set<std::string> marked = std::move(m_marked);
    m_marked.clear();
    for (const std::string& path : marked) {
        // A refresh may bind or unbind fields: the chain is looked up again for each.
        std::vector<RichEdit*> fields;
        if (const auto found = bindings.find(path); found != bindings.end())
            for (RichEdit* field = found->second; field != nullptr; field = field->nextBound()) fields.push_back(field);
        for (RichEdit* field : fields)
            if (IsBound(path, field) && field->RefreshFromVariable() && field->shownBy() != nullptr)
                field->shownBy()->Modify(SObject::kChangedDrawing);
    }
    m_updating = false;
}

bool TextFieldBindings::IsBound(const std::string& path, const RichEdit* field) const {
    const auto found = bindings.find(path);
    for (const RichEdit* f = found != bindings.end() ? found->second : nullptr; f != nullptr; f = f->nextBound())
        if (f == field) return true;
    return false;
}
