#include "vm/jit/testing/ThunkProbe.h"

#include <cstdio>

#include "vm/core/BuiltinType.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/testing/ThrownError.h"

uint64_t ThunkProbe::entry(MethodBinding*, int32_t argc, uint64_t* area) {
    s_argc = argc;
    s_area.assign(area, area + argc + 1);
    return s_word;
}

double ThunkProbe::numberEntry(MethodBinding* binding, int32_t argc, uint64_t* area) {
    entry(binding, argc, area);
    return s_number;
}

void ThunkProbe::install(MethodInfo* method) {
    Traits* returns = method->getMethodSignature()->returnTraits();
    bool number = returns != nullptr && returns->builtinType() == kBuiltinNumber;
    method->setNativeEntry(number ? MethodInfo::entryCast<MethodInfo::NativeEntry>(&numberEntry) : &entry);
    method->setFlags(method->flags() | MethodInfo::kUnboxedArgs);
}

void ThunkProbe::prepare(uint64_t word, double number) {
    s_word = word;
    s_number = number;
    s_argc = -1;
    s_area.clear();
}

std::string ThunkProbe::describeCall(MethodSignature* signature) {
    std::string out = "argc " + std::to_string(s_argc) + " area";
    for (size_t i = 0; i < s_area.size(); ++i) {
        uint64_t word = s_area[i];
        const int32_t slot = static_cast<int32_t>(i);
        Traits* type = slot <= signature->paramCount() ? signature->paramTraits(slot) : nullptr;
        BuiltinType code = type != nullptr ? type->builtinType() : kBuiltinAny;
        if (code == kBuiltinInt) word &= 0xFFFFFFFFu;
        // A string slot holds a fresh string: its text is what must agree.
        if (code == kBuiltinString && word != 0) {
            out += " \"" + latin1Text(reinterpret_cast<String*>(word)) + "\"";
            continue;
        }
        char hex[24];
        std::snprintf(hex, sizeof hex, " %llx", static_cast<unsigned long long>(word));
        out += hex;
    }
    return out;
}
