#include "vm/core/builtins/ErrorClass.h"

#include "vm/core/CompatFlags.h"
#include "vm/core/StackTrace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

ErrorObject::ErrorObject(VTable* vtable, ZvmObject* delegate, String* message, int32_t errorId, StackTrace* trace)
    : ZvmObject(vtable, delegate), m_errorId(errorId) {
    m_message = message;
    m_stackTrace = trace;
}

ErrorObject::~ErrorObject() {
    m_message = nullptr;
    m_stackTrace = nullptr;
}

String* ErrorObject::getStackTrace() {
    ZvmCore* c = core();
    if ((c->currentBugCompatibility().word1 & CompatFlags::kStackTraces) == 0) return nullptr;
    String* text = c->concatStrings(c->string(toAtom()), c->newConstantString("\n"));
    if (m_stackTrace != nullptr) text = c->concatStrings(text, m_stackTrace->format(c));
    return text;
}

bool ErrorObject::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    ERROR_OBJECT_FIELDS(ZVM_GC_TRACE_FIELD)
    return false;
}

String* ErrorObject::toString() {
    ZvmCore* c = core();
    String* name = traits() != nullptr ? traits()->name() : c->newConstantString("Error");
    if (m_message == nullptr || m_message->length() == 0) return name;
    return c->concatStrings(c->concatStrings(name, c->newConstantString(": ")), m_message);
}

namespace {
ZvmObject* createErrorInstance(ClassClosure* cls) { return ErrorClass::newErrorOf(cls, cls->core()->emptyString(), 0); }
}  // namespace

ErrorClass::ErrorClass(VTable* cvtable, bool callConverts)
    : ClassClosure(cvtable, &createErrorInstance), m_callConverts(callConverts) {
    // Error itself (the error class straight below Object) has an Error instance as its
    // prototype, made by its own routine with Object's prototype as delegate; the error classes
    // below it get a plain prototype object.
    Traits* own = itraits();
    const bool belowObject = own != nullptr && own->base() != nullptr && own->base()->base() == nullptr;
    ClassClosure* objectClass = toplevel()->objectClass();
    if (!belowObject || objectClass == nullptr || objectClass->prototypePtr() == nullptr || instanceProc() == nullptr) {
        createPrototypeObject();
        return;
    }
    setPrototype(objectClass->prototypePtr());
    setPrototype(instanceProc()(this));
}

ClassClosure* ErrorClass::create(VTable* cvtable) {
    void* memory = allocateFor(cvtable->traits()->core()->gc(), sizeof(ErrorClass), cvtable->traits());
    return ::new (memory) ErrorClass(cvtable, false);
}

ClassClosure* ErrorClass::createConverting(VTable* cvtable) {
    void* memory = allocateFor(cvtable->traits()->core()->gc(), sizeof(ErrorClass), cvtable->traits());
    return ::new (memory) ErrorClass(cvtable, true);
}

Atom ErrorClass::call(int32_t argc, Atom* argv) {
    return m_callConverts ? ClassClosure::call(argc, argv) : construct(argc, argv);
}

ErrorObject* ErrorClass::newError(String* message, int32_t errorId) { return newErrorOf(this, message, errorId); }

ErrorObject* ErrorClass::newErrorOf(ClassClosure* cls, String* message, int32_t errorId) {
    VTable* iv = cls->ivtable();
    // Captured before the error's memory exists: a collection inside the constructor would meet
    // a half-built object. newStackTrace is null unless the running code keeps traces.
    StackTrace* trace = cls->core()->newStackTrace();
    void* memory = allocateFor(cls->core()->gc(), sizeof(ErrorObject), iv->traits());
    ZvmObject* prototype = cls->prototypePtr();
    return ::new (memory) ErrorObject(iv, prototype, message, errorId, trace);
}

void ErrorClass::throwError(int32_t errorId, String*, String*, String*) {
    // Message arguments are formatted by the host's messages; the engine's own text has none.
    ZvmCore* c = core();
    String* message = c->getErrorMessage(errorId);
    ErrorObject* error = newError(message != nullptr ? message : c->emptyString(), errorId);
    c->throwAtom(error->toAtom());
}

Atom ErrorClass::initNative(MethodBinding*, int32_t argc, Atom* argv) {
    auto* error = dynamic_cast<ErrorObject*>(static_cast<ZvmObject*>(atomPtr(argv[0])));
    if (error == nullptr) return kUndefinedAtom;
    ZvmCore* c = error->core();
    error->setMessage(argc >= 1 && argv[1] != kUndefinedAtom ? c->string(argv[1]) : c->emptyString());
    error->setErrorId(argc >= 2 ? c->integer(argv[2]) : 0);
    return kUndefinedAtom;
}
