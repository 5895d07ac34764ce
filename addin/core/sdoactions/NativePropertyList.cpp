#include "core/sdoactions/NativePropertyList.h"

#include <cstring>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptObjectIterator.h"

namespace {

// A prototype takes one list: one that has a native accessor pair (getter id, setter id + 1) has
// had its list.
bool CarriesNativeProperties(const ScriptObject* proto) {
    for (ScriptObjectIterator it(proto); const ScriptVariable* v = it.Next();) {
        const ScriptObject* get = v->getter;
        const ScriptObject* set = v->setter;
        if (get != nullptr && set != nullptr && get->m_native != nullptr && set->m_native == get->m_native &&
            set->m_nativeId == get->m_nativeId + 1)
            return true;
    }
    return false;
}

}  // namespace

bool AddNativePropertyList(ActionInterpreter* in, ScriptObject* object, const char* names, NativeProc proc,
                           int32_t firstId) {
    ScriptObject* proto = object != nullptr ? object->GetProto() : nullptr;
    if (proto == nullptr || *names == '\0') return false;
    if (CarriesNativeProperties(proto)) return false;
    int32_t id = firstId;
    for (const char* name = names; *name != '\0'; name += std::strlen(name) + 1, id += 2) {
        const ScriptAtom getter = ScriptAtom::FromObjectPtr(in->NewFunction(proc, id));
        const ScriptAtom setter = ScriptAtom::FromObjectPtr(in->NewFunction(proc, id + 1));
        in->AddGetterSetter(proto, in->Intern(name), getter, setter);
    }
    return true;
}
