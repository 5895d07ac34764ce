#include "BridgeLegacySide.h"

#include "core/LegacyDateDispatch.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeDateObject.h"
#include "core/sdoactions/ScriptObject.h"

BridgeLegacySide::BridgeLegacySide() : m_in(std::make_unique<ActionInterpreter>()) {}

BridgeLegacySide::~BridgeLegacySide() = default;

ScriptHeap& BridgeLegacySide::Heap() { return m_in->Heap(); }

ScriptObject* BridgeLegacySide::NewObject() { return m_in->NewObject(); }

ScriptObject* BridgeLegacySide::NewArray(const std::vector<ScriptAtom>& elements) {
    return m_in->NewArrayOf(elements.data(), static_cast<uint32_t>(elements.size()));
}

ScriptAtom BridgeLegacySide::Number(double value) { return m_in->NewNumber(value); }

ScriptAtom BridgeLegacySide::Date(double time) {
    ScriptAtom arg = m_in->NewNumber(time);
    NativeCallInfo call;
    call.player = m_in.get();
    call.argc = 1;
    call.args = &arg;
    call.construct = true;
    call.thisAtom = ScriptAtom::FromObjectPtr(m_in->NewObject());
    call.methodId = kDateConstructor;
    DateDispatchProc(m_in.get(), &call);
    return call.thisAtom;
}

ScriptAtom BridgeLegacySide::String(const std::string& text) { return m_in->NewString(text); }

void BridgeLegacySide::Add(ScriptObject* object, const std::string& name, ScriptAtom value, bool hidden) {
    object->Add(m_in->Heap().Intern(name), value, hidden ? kVarDontEnum : 0);
}

ScriptAtom BridgeLegacySide::NativeFunction() { return CreateNativeFunction(m_in.get(), kNativeObjectClass, 3, false); }

ScriptAtom BridgeLegacySide::Member(ScriptAtom object, const std::string& name) {
    if (!object.IsObject()) return ScriptAtom::Undefined();
    ScriptVariable* v = object.GetObject()->FindOwn(m_in->Heap().Intern(name), true);
    return v != nullptr ? v->Value() : ScriptAtom::Undefined();
}

uint8_t BridgeLegacySide::Type(ScriptAtom object) { return object.GetObject()->m_type; }

bool BridgeLegacySide::IsArray(ScriptAtom object) { return object.GetObject()->IsArray(); }

size_t BridgeLegacySide::VariableCount(ScriptAtom object) {
    size_t count = 0;
    for (ScriptObjectIterator it(object.GetObject()); const ScriptVariable* v = it.Next();)
        count += v->IsProto() ? 0 : 1;
    return count;
}

void BridgeLegacySide::RunEmptyBlock() {
    static constexpr uint8_t kEndAction[] = {0};
    constexpr int32_t kVersion = 8;
    m_in->DoActions(kEndAction, static_cast<int32_t>(sizeof kEndAction), kVersion);
}
