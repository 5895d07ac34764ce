#pragma once
// The script error classes: ErrorClass makes an ErrorObject with the message of an id and the
// id, and throws it. The eleven native error classes and the package's errors share it.

#include <cstdint>

#include "vm/core/ClassClosure.h"

class ErrorObject : public ZvmObject {
public:
    ErrorObject(VTable* vtable, ZvmObject* delegate, String* message, int32_t errorId);
    ~ErrorObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;
    String* message() const { return m_message; }
    int32_t errorId() const { return m_errorId; }
    String* toString() override;

private:
#define ERROR_OBJECT_FIELDS(F) F(zvm::RCMember<String>, m_message) F(int32_t, m_errorId)
    ERROR_OBJECT_FIELDS(ZVM_GC_DECLARE_FIELD)
};

class ErrorClass : public ClassClosure {
public:
    explicit ErrorClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    // Builds the message of the id with up to three arguments, makes the error and throws it.
    [[noreturn]] void throwError(int32_t errorId, String* a = nullptr, String* b = nullptr, String* c = nullptr);
    ErrorObject* newError(String* message, int32_t errorId);
    // new E(message, id).
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }
};
