#include "vm/core/testing/ThrownError.h"

#include "vm/core/Exception.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/builtins/ErrorClass.h"

std::string latin1Text(const String* s) {
    std::string out;
    for (int32_t i = 0; s != nullptr && i < s->length(); ++i) out.push_back(static_cast<char>(s->charAt(i)));
    return out;
}

ThrownError readThrown(const Exception* exception) {
    ThrownError result;
    result.threw = true;
    result.exit = exception->isExit();
    result.value = exception->value();
    auto* object = atomKind(result.value) == kObjectType && !atomIsNull(result.value)
                       ? static_cast<ZvmObject*>(atomPtr(result.value))
                       : nullptr;
    if (auto* error = dynamic_cast<ErrorObject*>(object)) {
        result.className = latin1Text(error->traits()->name());
        result.errorId = error->errorId();
        std::string message = latin1Text(error->message());
        if (message.rfind("Error #", 0) == 0) result.id = std::stoi(message.substr(7));
    }
    return result;
}
