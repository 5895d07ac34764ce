#include "core/sdoactions/NativeDateObject.h"

#include <array>
#include <bit>
#include <cstdint>

#include "core/LegacyDateDispatch.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"

static_assert(kObjectDate == kLegacyObjectKindDate);

void DateDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    // Arguments are converted in order up to the first undefined one: a later one's valueOf
    // never runs.
    std::array<LegacyDateArgument, kLegacyDateMaxArguments> args{};
    int count = 0;
    for (; count < call->argc && count < kLegacyDateMaxArguments; ++count) {
        if (call->args[count].IsUndefined()) break;
        args[count].undefined = false;
        args[count].number = in->ToNumber(call->args[count]);
    }
    ScriptObject* self = call->thisAtom.IsObject() ? call->thisAtom.GetObject() : nullptr;
    LegacyDateTarget target;
    if (self != nullptr) {
        target.kind = self->m_type;
        target.freshPlainObject = IsPlainObject(self);
        target.time = self->m_type == kObjectDate ? self->Primitive().GetNumber() : 0;
    }
    LegacyDateCall date;
    date.version = in->Version();
    date.thisObject = self != nullptr ? &target : nullptr;
    date.method = static_cast<int>(call->methodId);
    date.arguments = args.data();
    date.argumentCount = count;
    date.constructing = call->construct;
    LegacyDateResult result;
    LegacyDateDispatch(date, &result);
    // Only a construction or a setter changes the time: getters allocate no number.
    if (self != nullptr && target.kind == kObjectDate &&
        (self->m_type != kObjectDate ||
         std::bit_cast<uint64_t>(self->Primitive().GetNumber()) != std::bit_cast<uint64_t>(target.time))) {
        self->m_type = kObjectDate;
        self->SetPrimitive(in->NewNumber(target.time));
    }
    if (result.kind == LegacyDateResult::kNumber)
        call->result = in->NewNumber(result.number);
    else if (result.kind == LegacyDateResult::kString)
        call->result = in->NewString(result.text.c_str());
}

ScriptObject* NewDateObject(ActionInterpreter* in, double time) {
    ScriptObject* date = in->NewObject();
    const ScriptAtom klass = in->Global() != nullptr ? in->GetMember(ScriptAtom::FromObjectPtr(in->Global()), "Date")
                                                     : ScriptAtom::Undefined();
    const ScriptAtom prototype = klass.IsObject() ? in->GetMember(klass, "prototype") : ScriptAtom::Undefined();
    if (prototype.IsObject()) date->SetProto(prototype.GetObject());
    date->m_type = kObjectDate;
    date->SetPrimitive(in->NewNumber(time));
    return date;
}
