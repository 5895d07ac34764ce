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
#include "core/CorePlayer/CorePlayer.h"
#include "core/edittext/RichEdit.h"
#include "core/sdoactions/ActionFrame.h"
#include "core/sdoactions/ScriptAtomBox.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"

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
    const ScriptAtom name = m_heap.Name(path);
    clipObject->BindSlot(v, m_heap, name);
    if (v->Stored().IsBound()) m_boundValues.Insert(name.GetString16(), v->Stored().GetBox(), true);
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
    // The box went with the slot: its entry names nothing any more.
    if (bindingName.GetKind() == ScriptAtom::kName) {
        void* box = nullptr;
        if (m_boundValues.Lookup(bindingName.GetString16(), &box, true) &&
            static_cast<ScriptAtomBox*>(box)->RefCount() == 0)
            m_boundValues.Remove(bindingName.GetString16(), true);
    }
    if (!FieldsAreBound()) return;
    const std::string path = FullPathOf(o, name);
    if (!path.empty()) m_player->boundTextFields->ShowEmpty(path);
}

bool ActionInterpreter::ReadBoundValue(const std::string& path, ScriptAtom* out) {
    if (m_boundValues.LiveEntries() == 0) return false;
    const ScriptString* name = m_heap.Intern(path);
    void* entry = nullptr;
    if (!m_boundValues.Lookup(name, &entry, true)) return false;
    const auto* box = static_cast<const ScriptAtomBox*>(entry);
    // A box no slot holds was unbound or went with its slot.
    if (box->RefCount() == 0) {
        m_boundValues.Remove(name, true);
        return false;
    }
    *out = box->value;
    return true;
}

void ActionInterpreter::DropBoundValuesOfRemovedClips() {
    if (m_boundValues.LiveEntries() == 0) return;
    for (const auto& [handle, object] : m_clips)
        if (handle->thread == nullptr) UnbindClipValues(object);
}

void ActionInterpreter::UnbindClipValues(ScriptObject* clipObject) {
    if (m_boundValues.LiveEntries() == 0 || clipObject == nullptr) return;
    for (ScriptObjectIterator it(clipObject); const ScriptVariable* slot = it.Next();) {
        const ScriptAtom bindingName = slot->BindingName();
        if (bindingName.GetKind() != ScriptAtom::kName) continue;
        ScriptObject::BindSlot(const_cast<ScriptVariable*>(slot), m_heap, ScriptAtom::Undefined());
        void* box = nullptr;
        if (m_boundValues.Lookup(bindingName.GetString16(), &box, true) &&
            static_cast<ScriptAtomBox*>(box)->RefCount() == 0)
            m_boundValues.Remove(bindingName.GetString16(), true);
    }
}

void ActionInterpreter::MarkBoundValues() {
    // Entries whose boxes no slot holds go first; the rest keep their boxes.
    std::vector<const ScriptString*> dropped;
    m_boundValues.ForEach([&](const ScriptString* name, void* box) {
        if (static_cast<ScriptAtomBox*>(box)->RefCount() == 0)
            dropped.push_back(name);
        else
            m_heap.Mark(ScriptAtom::FromWord(reinterpret_cast<uint64_t>(box) | ScriptAtom::kBoundTag));
    });
    for (const ScriptString* name : dropped) m_boundValues.Remove(name, true);
}

// The field bound to the variable a string names, from the current target or through a clip path
// before the name, with the object that shows it; null when none is bound there.
RichEdit* ActionInterpreter::FieldBoundTo(Frame& f, ScriptAtom object, SObject** shown) {
    ScriptAtom text = object;
    if (object.IsObject() && object.GetObject()->m_type == kObjectStringObject) text = object.GetObject()->Primitive();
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
