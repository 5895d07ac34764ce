#include "core/sdoactions/NativePropertyList.h"

#include <cstring>

#include "core/sdoactions/ActionInterpreter.h"

bool AddNativePropertyList(ActionInterpreter* in, ScriptObject* object, const char* names, NativeProc proc,
                           int32_t firstId) {
    ScriptObject* proto = object != nullptr ? object->GetProto() : nullptr;
    if (proto == nullptr || *names == '\0') return false;
    // A prototype whose first property already reads through the procedure has the whole list.
    const ScriptVariable* first = proto->FindOwn(in->Intern(names), true);
    if (first != nullptr && first->getter != nullptr && first->getter->m_native == proc) return false;
    int32_t id = firstId;
    for (const char* name = names; *name != '\0'; name += std::strlen(name) + 1, id += 2) {
        const ScriptAtom getter = ScriptAtom::FromObjectPtr(in->NewFunction(proc, id));
        const ScriptAtom setter = ScriptAtom::FromObjectPtr(in->NewFunction(proc, id + 1));
        in->AddGetterSetter(proto, in->Intern(name), getter, setter);
    }
    return true;
}
