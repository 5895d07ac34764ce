// An object's watches and accessor properties: the watch call, defining and dropping accessors,
// and the installers of native properties.
#include <cstring>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptObject.h"
#include "platform/PlayerTrace.h"

void ScriptObject::SetWatchTable(std::unique_ptr<ScriptWatchTable> table) {
    if (table == nullptr || table.get() == m_extra->watches.get()) return;
    ScriptHeap::NoteExtraRecord(sizeof(ScriptWatchTable));
    Extra().watches = std::move(table);
}

bool ScriptObject::CallWatch(ActionInterpreter* in, const std::shared_ptr<ScriptWatch>& record,
                             const ScriptVariable* slot, ScriptAtom* value, bool oldFromPrototypes) {
    if (record == nullptr || record->callback == nullptr || slot == nullptr) return false;
    // The call's own hold: a callback that unwatches the name leaves the record to the call.
    const std::shared_ptr<ScriptWatch> held = record;
    const ScriptString* name = slot->Name();
    ScriptAtom old = slot->Value();
    if (oldFromPrototypes && old.IsUndefined())
        if (ScriptObject* proto = GetProto(in->m_version))
            if (const ScriptVariable* inherited = in->FindVariable(proto, name, nullptr)) old = inherited->Value();
    ScriptAtom args[4] = {ScriptAtom::FromString(name, true), old, *value, held->userData};
    return in->GuardedCall(*held, held->callback, ScriptAtom::FromObjectPtr(this), args, 4, true, value);
}

ScriptVariable* ScriptObject::CallWatchForSlot(ActionInterpreter* in, ScriptVariable* slot, ScriptAtom* value,
                                               bool oldFromPrototypes) {
    if (slot == nullptr || !HasWatches()) return slot;
    const bool cs = in->CaseSensitive();
    const ScriptString* name = slot->Name();
    if (!CallWatch(in, FindWatch(name, cs), slot, value, oldFromPrototypes)) return slot;
    return FindOwn(name, cs);
}

void ScriptObject::RemoveAccessors(const ScriptString* name, bool caseSensitive) {
    const std::shared_ptr<ScriptWatch> record = FindWatch(name, caseSensitive);
    if (record == nullptr) return;
    ScriptVariable* v = FindOwn(name, caseSensitive);
    if (!record->ClearAccessors(v)) return;
    if (v != nullptr) v->ClearFlags(kVarWatched);
    DropWatch(name, caseSensitive);
}

bool ScriptObject::AddGetterSetter(ActionInterpreter* in, const ScriptString* name, ScriptAtom getter,
                                   ScriptAtom setter, uint16_t flags) {
    auto isFunction = [](ScriptAtom a) { return a.IsObject() && a.GetObject()->m_isFunction; };
    if (name == nullptr || name->text.empty() || !isFunction(getter) || !(setter.IsNull() || isFunction(setter)))
        return false;
    const bool cs = in->CaseSensitive();
    ScriptVariable* v = FindOwn(name, cs);
    if (v == nullptr) v = Add(name, ScriptAtom::Undefined(), 0);
    v->AddFlags(static_cast<uint16_t>((flags & ~kVarOverwriteReadOnly) | kVarWatched));
    ScriptWatch::SetAccessors(*v, getter.GetObject(), setter.IsObject() ? setter.GetObject() : nullptr);
    TakeWatch(name, cs);
    in->NoteHandlerName(this, name, true);
    return true;
}

bool ScriptObject::AddNativePropertyAtom(ActionInterpreter* in, const ScriptString* name, NativeProc proc,
                                         int32_t getterId, int32_t setterId, uint16_t flags) {
    if (proc == nullptr) return false;
    ScriptObject* getter = in->NewFunction(proc, getterId);
    ScriptObject* setter = in->NewFunction(proc, setterId);
    return AddGetterSetter(in, name, ScriptAtom::FromObjectPtr(getter), ScriptAtom::FromObjectPtr(setter), flags);
}

bool ScriptObject::AddProperty(ActionInterpreter* in, const char* name, NativeProc proc, int32_t getterId,
                               int32_t setterId, uint16_t flags) {
    return AddNativePropertyAtom(in, in->Intern(name), proc, getterId, setterId, flags);
}

bool ScriptObject::AddNativeProperties(ActionInterpreter* in, const char* names, NativeProc proc, int32_t firstId) {
    ScriptObject* proto = GetProto(in->m_version);
    if (proto == nullptr || proto->m_nativePropertiesInstalled) return false;
    // The accessors are the prototype's content's, whichever code first needed them.
    ActionInterpreter::InContext inProto(in, proto->m_context);
    int32_t id = firstId;
    for (const char* name = names; *name != '\0'; name += std::strlen(name) + 1, id += 2)
        proto->AddProperty(in, name, proc, id, id + 1, 0);
    proto->m_nativePropertiesInstalled = true;
    return true;
}

bool ScriptObject::AddConstructorProperty(ActionInterpreter* in, ScriptAtom getter, ScriptAtom setter) {
    const ScriptString* name = in->Intern("constructor");
    const bool cs = in->CaseSensitive();
    if (FindOwn(name, cs) != nullptr || FindWatch(name, cs) != nullptr) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (SetVariable(name, ScriptAtom::Undefined(), 0, cs) == nullptr) return false;
    return AddGetterSetter(in, name, getter, setter, 0);
}
