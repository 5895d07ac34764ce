// The toplevel's error throwers: each fetches its error class (made on first use) and hands it
// the id and the message arguments.

#include "vm/core/ClassTable.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ErrorClass.h"

namespace {
constexpr int32_t kNullArgument = 2007;
}  // namespace

void Toplevel::throwOf(uint32_t classIndex, int32_t id, String* a, String* b, String* c) {
    ClassClosure* cls = m_classTable != nullptr ? m_classTable->getClass(classIndex) : nullptr;
    auto* errorClass = static_cast<ErrorClass*>(cls);
    // Before the error classes exist (loading the builtin library itself) the message is thrown.
    if (errorClass == nullptr) core()->throwErrorV(nullptr, id);
    errorClass->throwError(id, a, b, c);
}

void Toplevel::throwErrorOfClass(uint32_t classIndex, int32_t id, String* a, String* b, String* c) {
    throwOf(classIndex, id, a, b, c);
}

void Toplevel::throwError(int32_t id) { throwOf(kErrorClassIndex, id, nullptr, nullptr, nullptr); }
void Toplevel::throwErrorArg(int32_t id, String* a) { throwOf(kErrorClassIndex, id, a, nullptr, nullptr); }
void Toplevel::throwTypeErrorId(int32_t id) { throwOf(kTypeErrorClassIndex, id, nullptr, nullptr, nullptr); }
void Toplevel::throwTypeError(int32_t id, String* a) { throwOf(kTypeErrorClassIndex, id, a, nullptr, nullptr); }
void Toplevel::throwTypeError2(int32_t id, String* a, String* b) { throwOf(kTypeErrorClassIndex, id, a, b, nullptr); }
void Toplevel::throwTypeErrorNamed(int32_t id, const char* name) {
    String* s = core()->internString(core()->newStringLatin1(name));
    throwOf(kTypeErrorClassIndex, id, core()->toErrorString(s->toAtom()), nullptr, nullptr);
}
void Toplevel::throwNullArgumentError(const char* name) {
    String* s = core()->internString(core()->newStringLatin1(name));
    throwOf(kTypeErrorClassIndex, kNullArgument, core()->toErrorString(s->toAtom()), nullptr, nullptr);
}
void Toplevel::throwArgumentErrorId(int32_t id) { throwOf(kArgumentErrorClassIndex, id, nullptr, nullptr, nullptr); }
void Toplevel::throwArgumentError(int32_t id, String* a) { throwOf(kArgumentErrorClassIndex, id, a, nullptr, nullptr); }
void Toplevel::throwArgumentErrorNamed(int32_t id, const char* name) {
    throwOf(kArgumentErrorClassIndex, id, core()->toErrorString(core()->newStringLatin1(name)->toAtom()), nullptr,
            nullptr);
}
void Toplevel::throwArgumentError2(int32_t id, String* a, String* b) {
    throwOf(kArgumentErrorClassIndex, id, a, b, nullptr);
}
void Toplevel::throwRangeError(int32_t id) { throwOf(kRangeErrorClassIndex, id, nullptr, nullptr, nullptr); }
void Toplevel::throwRangeErrorArg(int32_t id, String* a) { throwOf(kRangeErrorClassIndex, id, a, nullptr, nullptr); }
void Toplevel::throwRangeError2(int32_t id, String* a, String* b) { throwOf(kRangeErrorClassIndex, id, a, b, nullptr); }
void Toplevel::throwRangeError3(int32_t id, String* a, String* b, String* c) {
    throwOf(kRangeErrorClassIndex, id, a, b, c);
}
void Toplevel::throwReferenceErrorId(int32_t id) {
    throwOf(kReferenceErrorClassIndex, id, core()->emptyString(), nullptr, nullptr);
}
void Toplevel::throwReferenceError(int32_t id, const Multiname*, const Traits*) {
    throwOf(kReferenceErrorClassIndex, id, core()->emptyString(), core()->emptyString(), nullptr);
}
void Toplevel::throwReferenceErrorForName(int32_t id, String*, const Traits*) {
    throwOf(kReferenceErrorClassIndex, id, core()->emptyString(), core()->emptyString(), nullptr);
}
void Toplevel::throwReferenceErrorString(int32_t id, String*) {
    throwOf(kReferenceErrorClassIndex, id, core()->emptyString(), nullptr, nullptr);
}
void Toplevel::throwVerifyError(int32_t id) { throwOf(kVerifyErrorClassIndex, id, nullptr, nullptr, nullptr); }
void Toplevel::throwVerifyErrorArgs(int32_t id, String* a, String* b, String* c) {
    throwOf(kVerifyErrorClassIndex, id, a, b, c);
}
void Toplevel::throwIOError(int32_t id) { throwOf(kIOErrorClassIndex, id, nullptr, nullptr, nullptr); }
void Toplevel::throwErrorClass30(int32_t id) { throwOf(kMemoryErrorClassIndex, id, nullptr, nullptr, nullptr); }
void Toplevel::throwIllegalOperationError(int32_t id) {
    throwOf(kIllegalOperationErrorClassIndex, id, nullptr, nullptr, nullptr);
}
void Toplevel::throwEOFError(int32_t id) { throwOf(kEOFErrorClassIndex, id, nullptr, nullptr, nullptr); }
