// Length and elements of legacy objects: the helpers the Array natives, the interpreter and the
// player use. Elements are ordinary variables under index names, so every store goes through the
// interpreter's assignment (watches, setters, bound fields) and every removal through its delete.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptObject.h"
#include "platform/PlayerTrace.h"

namespace {

const ScriptString* LengthName(ActionInterpreter* in) { return in->Heap().LengthName(); }

constexpr uint16_t kLengthFlags = kVarDontEnum | kVarDontDelete;

// A caller broke a helper's contract; the helper goes on as asked.
void ReportMisuse(int line) { PlayerTrace("Assert failed: core/sdoactions/ScriptObjectElements.cpp(%d)\n", line); }

// The value `length` holds as the old length of a change: an integer as it is, another number
// truncated, anything else 0.
int64_t OldLength(ScriptAtom value) {
    if (value.Tag() == ScriptAtom::kInteger) return value.GetInt();
    if (!value.IsNumber()) return 0;
    const double d = value.GetNumber();
    if (!std::isfinite(d)) return 0;
    return static_cast<int64_t>(std::clamp(std::trunc(d), -4294967296.0, 4294967296.0));
}

}  // namespace

uint32_t ScriptObject::GetLength(ActionInterpreter* in) {
    ScriptVariable* v = FindOwn(LengthName(in), in->CaseSensitive());
    if (v == nullptr) return 0;
    // valueOf of an object under `length` runs here.
    return static_cast<uint32_t>(in->ToInt32(v->Value()));
}

int32_t ScriptObject::GetLengthNumber(ActionInterpreter* in) {
    ScriptVariable* v = FindOwn(LengthName(in), in->CaseSensitive());
    return v != nullptr ? in->ToInt32(v->Value()) : 0;
}

void ScriptObject::SetLength(ActionInterpreter* in, uint32_t length, bool create) {
    const ScriptString* name = LengthName(in);
    const bool cs = in->CaseSensitive();
    ScriptVariable* v = FindOwn(name, cs);
    if (v == nullptr) {
        if (create) CreateLength(in, length);
        return;
    }
    const int64_t old = OldLength(v->Value());
    // The watch hears of the change; what it answers does not change the length.
    if (HasWatches()) {
        ScriptAtom heard = in->Heap().FromUInt(length);
        v = CallWatchForSlot(in, v, &heard, false);
    }
    if (v == nullptr || old == static_cast<int64_t>(length)) return;
    if (static_cast<int64_t>(length) < old && IsArray()) {
        DeleteElements(in, length, static_cast<uint32_t>(std::min<int64_t>(old, UINT32_MAX)));
        v = FindOwn(name, cs);
        if (v == nullptr) return;
    }
    AssignSlot(v, in->Heap().FromUInt(length));
}

void ScriptObject::CreateLength(ActionInterpreter* in, uint32_t length) {
    const ScriptString* name = LengthName(in);
    // An Array's own assignment of `length` would come back here: its variable is made directly.
    if (IsArray()) {
        Add(name, in->Heap().FromUInt(length), kLengthFlags);
        return;
    }
    // Another object's `length` is assigned as script assigns it: its watch hears of it, and an
    // accessor its prototypes have takes the value instead.
    in->SetMember(ScriptAtom::FromObjectPtr(this), name, in->Heap().FromUInt(length));
    if (ScriptVariable* made = FindOwn(name, in->CaseSensitive())) made->AddFlags(kLengthFlags);
}

void ScriptObject::DeleteElements(ActionInterpreter* in, uint32_t from, uint32_t to) {
    if (from >= to) return;
    if (to - from <= LiveCount()) {
        for (uint32_t i = from; i < to; ++i) in->RemoveVariable(this, in->Heap().IndexName(i));
        return;
    }
    // A long range over few variables: only the elements there are can go, in increasing order.
    std::vector<const ScriptString*> doomed;
    for (ScriptObjectIterator it(this); const ScriptVariable* slot = it.Next();)
        if (const int64_t i = slot->Name()->index; i >= from && i < to) doomed.push_back(slot->Name());
    std::sort(doomed.begin(), doomed.end(),
              [](const ScriptString* a, const ScriptString* b) { return a->index < b->index; });
    for (const ScriptString* element : doomed) in->RemoveVariable(this, element);
}

bool ScriptObject::GetElement(ActionInterpreter* in, int64_t index, ScriptAtom* out) {
    if (index < 0 || index >= GetLength(in)) return false;
    ScriptVariable* v = FindOwn(in->Heap().IndexName(static_cast<uint32_t>(index)), true);
    if (v == nullptr) return false;
    *out = v->Value();
    return true;
}

std::vector<ScriptAtom> ScriptObject::CopyElements(ActionInterpreter* in) {
    const uint32_t n = GetLength(in);
    if (n > kMaxElementWalk) {
        in->StopScript();
        return {};
    }
    std::vector<ScriptAtom> values(n);
    for (uint32_t i = 0; i < n; ++i)
        if (ScriptVariable* v = FindOwn(in->Heap().IndexName(i), true)) values[i] = v->Value();
    return values;
}

bool ScriptObject::GetArrayElement(ActionInterpreter* in, int64_t index, ScriptAtom* out) {
    if (index < 0 || index >= GetLengthNumber(in)) return false;
    ScriptVariable* v = FindOwn(in->Heap().IndexName(static_cast<uint32_t>(index)), true);
    if (v == nullptr) return false;
    *out = v->Value();
    return true;
}

ScriptVariable* ScriptObject::SetElement(ActionInterpreter* in, uint32_t index, ScriptAtom value) {
    const ScriptString* name = in->Heap().IndexName(index);
    in->RemoveVariable(this, name);
    in->SetMember(ScriptAtom::FromObjectPtr(this), name, value);
    return FindOwn(name, true);
}

ScriptVariable* ScriptObject::AppendElement(ActionInterpreter* in, ScriptAtom value, uint16_t flags) {
    const uint32_t index = GetLength(in);
    const ScriptString* name = in->Heap().IndexName(index);
    // The flags are the new variable's, given once the value is in (a read-only one would refuse
    // it); an element already there keeps its own.
    const bool created = flags != 0 && FindOwn(name, true) == nullptr;
    in->SetMember(ScriptAtom::FromObjectPtr(this), name, value);
    if (ScriptVariable* made = created ? FindOwn(name, true) : nullptr) made->AddFlags(flags);
    if (!IsArray() && index < UINT32_MAX) SetLength(in, index + 1, true);
    return FindOwn(name, true);
}

bool ScriptObject::PopElement(ActionInterpreter* in, ScriptAtom* out) {
    const uint32_t n = GetLength(in);
    if (n == 0) return false;
    const ScriptString* name = in->Heap().IndexName(n - 1);
    if (ScriptVariable* v = FindOwn(name, true)) *out = v->Value();
    in->RemoveVariable(this, name);
    if (IsArray()) SetLength(in, n - 1, false);
    return true;
}

void ScriptObject::DropSlot(ScriptVariable* slot) {
    const uint32_t number = SlotNumber(slot);
    if (m_index != nullptr) {
        const uint32_t at = m_index->Find(*m_slots, slot->Name(), true);
        if (m_index->At(at) == number) m_index->MarkDeleted(at);
    }
    slot->Release();
}

void ScriptObject::MoveElement(ActionInterpreter* in, uint32_t from, uint32_t to) {
    // Bad indices are the caller's fault and the move goes on as asked; an object the running
    // code may not script is left alone.
    if (from == to || from >= GetLength(in)) ReportMisuse(__LINE__);
    if (!in->MayScriptObject(this)) {
        ReportMisuse(__LINE__);
        return;
    }
    const ScriptString* toName = in->Heap().IndexName(to);
    ScriptAtom value;
    if (ScriptVariable* v = FindOwn(in->Heap().IndexName(from), true)) value = v->Value();
    const ScriptAtom self = ScriptAtom::FromObjectPtr(this);
    if (m_index != nullptr && m_used < m_slots->Capacity() && m_clip == nullptr &&
        in->DisplayObjectOf(this) == nullptr) {
        ScriptVariable* target = FindOwn(toName, true);
        if (target == nullptr || (target->GetFlags() & kVarDontDelete) != 0) {
            in->SetMember(self, toName, value);
            return;
        }
        // The element goes to the end of the order, without its flags or accessors, and no watch
        // hears of it.
        if (target->getter != nullptr || target->setter != nullptr) RemoveAccessors(toName, true);
        DropSlot(target);
        Add(toName, value, 0);
        return;
    }
    in->RemoveVariable(this, toName);
    in->SetMember(self, toName, value);
}

void ScriptObject::ShiftElements(ActionInterpreter* in, int32_t count) {
    if (!in->MayScriptObject(this)) return;
    const uint32_t n = GetLength(in);
    if (count == 0 || n == 0) return;
    const uint32_t by = count < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(count)) : static_cast<uint32_t>(count);
    if (n > kMaxElementWalk || by > kMaxElementWalk) {
        in->StopScript();
        return;
    }
    if (count < 0) {
        for (uint32_t i = 0; i + by < n; ++i) MoveElement(in, i + by, i);
        if (IsArray()) SetLength(in, n > by ? n - by : 0, true);
        return;
    }
    for (uint32_t i = n; i-- > 0;) MoveElement(in, i, i + by);
    for (uint32_t i = 0; i < by; ++i) {
        const ScriptString* name = in->Heap().IndexName(i);
        in->RemoveVariable(this, name);
        in->SetMember(ScriptAtom::FromObjectPtr(this), name, ScriptAtom::Undefined());
    }
    if (IsArray()) SetLength(in, n + by, true);
}
