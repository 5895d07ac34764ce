#pragma once
// The script error classes: ErrorClass makes an ErrorObject with the message of an id and the
// id, and throws it. The core's eleven error classes (DerivedErrorClass.h) and the package's
// errors build on it.

#include <cstdint>

#include "vm/core/ClassClosure.h"

class MethodBinding;
class StackTrace;

class ErrorObject : public ZvmObject {
public:
    // trace: the call stack captured for the new error, or null.
    ErrorObject(VTable* vtable, ZvmObject* delegate, String* message, int32_t errorId, StackTrace* trace = nullptr);
    ~ErrorObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;
    String* message() const { return m_message; }
    int32_t errorId() const { return m_errorId; }
    void setMessage(String* message) { m_message = message; }
    void setErrorId(int32_t id) { m_errorId = id; }
    String* toString() override;
    StackTrace* stackTrace() const { return m_stackTrace; }
    // Null unless the running code's content version keeps stack traces; otherwise the error's
    // text, a line break and, when a stack was captured, its frames.
    String* getStackTrace();

private:
#define ERROR_OBJECT_FIELDS(F)                                                                                         \
    F(zvm::RCMember<String>, m_message) F(int32_t, m_errorId) F(zvm::GCMember<StackTrace>, m_stackTrace)
    ERROR_OBJECT_FIELDS(ZVM_GC_DECLARE_FIELD)
};

class ErrorClass : public ClassClosure {
public:
    // callConverts: a call is the plain class conversion instead of a construction.
    ErrorClass(VTable* cvtable, bool callConverts);
    // Error: Error(...) constructs as new Error(...) does.
    static ClassClosure* create(VTable* cvtable);
    // The package's error classes keep the class conversion for a call.
    static ClassClosure* createConverting(VTable* cvtable);
    // Builds the message of the id with up to three arguments, makes the error and throws it.
    [[noreturn]] void throwError(int32_t errorId, String* a = nullptr, String* b = nullptr, String* c = nullptr);
    ErrorObject* newError(String* message, int32_t errorId);
    // An error instance of any class whose instances are errors: a script class extending Error
    // has a plain class object but inherits Error's instance routine.
    static ErrorObject* newErrorOf(ClassClosure* cls, String* message, int32_t errorId);
    Atom call(int32_t argc, Atom* argv) override;
    // The native constructor body of Error(message = "", id = 0), argv[0] the new error.
    static Atom initNative(MethodBinding* binding, int32_t argc, Atom* argv);

private:
    bool m_callConverts;
};
