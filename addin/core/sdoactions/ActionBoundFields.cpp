// Text fields bound to variables, as the engine sees them. Bound fields key their binding by
// "_level0" and the slash path of the timeline that holds them, a colon and the variable's name
// (the variable's full path). A store into a clip's variable marks the fields bound to it and
// binds the value to its full path, entering it in the table of bound values the player reads
// bound fields' values from; a removal empties the fields. Setting "scroll" on a string: the
// string names a variable, and the text field bound to it scrolls.
#include <algorithm>
#include <cstdint>
#include <strings.h>

#include "core/BoundTextFieldHooks.h"
#include "core/CorePlayer.h"
#include "core/edittext/RichEdit.h"
#include "core/sdoactions/ActionFrame.h"
#include "core/sdoactions/ScriptAtomBox.h"
#include "core/sobject/SObject.h"

namespace {

constexpr const char* kLevelPrefix = "_level0";

}  // namespace

bool ActionInterpreter::FieldsAreBound() const {
    return m_player != nullptr && m_player->boundTextFields != nullptr && m_player->boundTextFields->AnyBound();
}

std::string ActionInterpreter::FullPathOf(ScriptObject* clipObject, const ScriptString* name) {
    ScriptThread* clip = clipObject->m_clip != nullptr ? clipObject->m_clip->Live() : nullptr;
    std::string path;
    if (clip == nullptr || m_player == nullptr || !m_player->GetTargetPath(&path, clip, '/', false)) return {};
    if (!path.empty() && path[0] == '/') path.insert(0, kLevelPrefix);
    return path + ":" + name->text;
}

void ActionInterpreter::BindToFullPath(ScriptObject* clipObject, ScriptVariable* v) {
    const std::string path = FullPathOf(clipObject, v->Name());
    if (path.empty()) return;
    clipObject->BindSlot(v, m_heap, m_heap.Name(path));
    if (v->Stored().IsBound()) m_boundValues[path] = BoundValue{v->Stored().GetBox(), clipObject, v->Name()};
}

const ScriptString* ActionInterpreter::StoredFullPath(ScriptObject* o, const char* name) {
    ScriptVariable* v = o != nullptr ? o->FindOwn(m_heap.Intern(name), CaseSensitive()) : nullptr;
    return v != nullptr && v->BindingName().GetKind() == ScriptAtom::kName ? v->BindingName().GetString16() : nullptr;
}

void ActionInterpreter::NoteBoundStore(ScriptObject* o, const ScriptString* name) {
    if (!FieldsAreBound()) return;
    BoundTextFieldHooks* fields = m_player->boundTextFields;
    if (o->m_clip == nullptr) {
        fields->MarkForRefresh(name->text);
        return;
    }
    const std::string path = FullPathOf(o, name);
    if (!fields->MarkForRefresh(name->text) && !path.empty()) fields->MarkForRefresh(path);
    ScriptVariable* v = o->FindOwn(name, CaseSensitive());
    if (v != nullptr && v->BindingName().IsUndefined()) BindToFullPath(o, v);
}

void ActionInterpreter::NoteBoundRemoval(ScriptObject* o, const ScriptString* name, ScriptAtom bindingName) {
    if (o->m_clip == nullptr) return;
    if (bindingName.GetKind() == ScriptAtom::kName) {
        const auto found = m_boundValues.find(bindingName.GetString16()->text);
        if (found != m_boundValues.end() && found->second.holder == o) m_boundValues.erase(found);
    }
    if (!FieldsAreBound()) return;
    const std::string path = FullPathOf(o, name);
    if (!path.empty()) m_player->boundTextFields->ShowEmpty(path);
}

bool ActionInterpreter::ReadBoundValue(const std::string& path, ScriptAtom* out) {
    const auto found = m_boundValues.find(path);
    if (found == m_boundValues.end()) return false;
    const BoundValue& entry = found->second;
    ScriptObject* holder = entry.holder;
    ScriptVariable* v = holder->m_clip != nullptr && holder->m_clip->Live() != nullptr
                            ? holder->FindVariableExact(entry.name)
                            : nullptr;
    if (v == nullptr || !v->Stored().IsBound() || v->Stored().GetBox() != entry.box) {
        m_boundValues.erase(found);
        return false;
    }
    // An accessor's getter answers reads of the variable: the player reads it by its path.
    if (v->getter != nullptr) return false;
    *out = v->Value();
    return true;
}

void ActionInterpreter::DropBoundValuesOfRemovedClips() {
    for (auto it = m_boundValues.begin(); it != m_boundValues.end();) {
        const ScriptObject* holder = it->second.holder;
        if (holder->m_clip != nullptr && holder->m_clip->Live() != nullptr)
            ++it;
        else
            it = m_boundValues.erase(it);
    }
}

// The field bound to the variable a string names, from the current target or through a clip path
// before the name, with the object that shows it; null when none is bound there.
RichEdit* ActionInterpreter::FieldBoundTo(Frame& f, ScriptAtom object, SObject** shown) {
    ScriptAtom text = object;
    if (object.IsObject() && object.GetObject()->m_type == kObjectString) text = object.GetObject()->Primitive();
    if (!text.IsString() || m_player == nullptr) return nullptr;
    const ScriptString* path = m_heap.Intern(ToString(text));
    ScriptThread* clip = CurrentTarget(f) != nullptr ? CurrentTarget(f) : RecordThread();
    const ScriptString* variable = path;
    ScriptAtom holder;
    const ScriptString* last = nullptr;
    if (SplitPath(f, path, &holder, &last)) {
        if (!holder.IsClip()) return nullptr;
        clip = ResolveClip(holder);
        variable = last;
    }
    std::string timeline;
    if (clip == nullptr || variable == nullptr || variable->text.empty() ||
        !m_player->GetTargetPath(&timeline, clip, '/', false))
        return nullptr;
    const std::string key =
        (!timeline.empty() && timeline[0] == '/' ? kLevelPrefix : "") + timeline + ":" + variable->text;
    RichEdit* field = FieldsAreBound() ? m_player->boundTextFields->FindBound(key, CaseSensitive()) : nullptr;
    if (field == nullptr || field->shownBy() == nullptr) return nullptr;
    *shown = field->shownBy();
    // The field shows the variable's latest value before its lines are counted.
    field->RefreshFromVariable();
    return field;
}

bool ActionInterpreter::ScrollBoundField(Frame& f, ScriptAtom object, const ScriptString* name, ScriptAtom value) {
    if (name == nullptr || name->fold != m_heap.Intern("scroll")->fold) return false;
    SObject* shown = nullptr;
    RichEdit* field = FieldBoundTo(f, object, &shown);
    if (field == nullptr) return false;
    // Lines count from 1 in script, from 0 in the field.
    const int64_t line = static_cast<int64_t>(ToInt32(value)) - 1;
    field->SetScroll(static_cast<int>(std::clamp<int64_t>(line, 0, INT32_MAX)));
    shown->Modify(SObject::kChangedDrawing);
    return true;
}

bool ActionInterpreter::ReadBoundFieldScroll(Frame& f, ScriptAtom object, const ScriptString* name, ScriptAtom* out) {
    if (name == nullptr) return false;
    const bool scroll = name->fold == m_heap.Intern("scroll")->fold;
    if (!scroll && name->fold != m_heap.Intern("maxscroll")->fold) return false;
    SObject* shown = nullptr;
    RichEdit* field = FieldBoundTo(f, object, &shown);
    if (field == nullptr) return false;
    *out = NewNumber(static_cast<double>(scroll ? field->scroll() : field->GetMaxScroll()) + 1);
    return true;
}

// "name.scroll" and "name.maxscroll" as one variable name (the oldest content's way of writing
// them): the path before the dot names the bound variable. False for any other name.
bool ActionInterpreter::SplitScrollVariable(const ScriptString* name, ScriptAtom* path, const ScriptString** member) {
    const std::string& text = name->text;
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const char* last = text.c_str() + dot + 1;
    if (strcasecmp(last, "scroll") != 0 && strcasecmp(last, "maxscroll") != 0) return false;
    *path = NewString(text.substr(0, dot));
    *member = m_heap.Intern(last);
    return true;
}
