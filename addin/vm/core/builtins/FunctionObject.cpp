#include "vm/core/builtins/FunctionObject.h"

#include "vm/core/AbcScope.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ObjectClass.h"

FunctionObject::FunctionObject(VTable* vtable, ZvmObject* delegate, MethodBinding* binding) : ZvmObject(vtable, delegate) {
    m_binding = binding;
}

FunctionObject::~FunctionObject() {
    m_binding = nullptr;
    m_prototype = nullptr;
}

bool FunctionObject::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    FUNCTION_OBJECT_FIELDS(ZVM_GC_TRACE_FIELD)
    return false;
}

Atom FunctionObject::call(int32_t argc, Atom* argv) {
    // The empty function of new Function() has no body.
    if (m_binding == nullptr) return kUndefinedAtom;
    return m_binding->invoke(argc, argv);
}

Atom FunctionObject::construct(int32_t argc, Atom* argv) {
    auto* objectClass = static_cast<ObjectClass*>(toplevel()->objectClass());
    ZvmObject* instance = objectClass->createInstance();
    ZvmObject* prototype = m_prototype;
    instance->setDelegate(prototype != nullptr ? prototype : objectClass->prototypePtr());
    argv[0] = instance->toAtom();
    Atom result = call(argc, argv);
    return atomKind(result) == kObjectType && !atomIsNull(result) ? result : instance->toAtom();
}

ExecContext* FunctionObject::functionCodeContext() const {
    if (m_binding == nullptr || m_binding->abcScope() == nullptr) return nullptr;
    return m_binding->abcScope()->execContext();
}

String* FunctionObject::toString() { return core()->newConstantString("function Function() {}"); }

FunctionClass::FunctionClass(VTable* cvtable) : ClassClosure(cvtable) {
    toplevel()->setFunctionClass(this);
    createPrototypeObject();
}

ClassClosure* FunctionClass::create(VTable* cvtable) {
    void* memory = allocateFor(cvtable->traits()->core()->gc(), sizeof(FunctionClass), cvtable->traits());
    return ::new (memory) FunctionClass(cvtable);
}

Atom FunctionClass::construct(int32_t argc, Atom*) {
    // Function bodies are not compiled from text.
    constexpr int32_t kFunctionFromText = 1066;
    if (argc > 0) toplevel()->throwErrorOfClass(Toplevel::kEvalErrorClassIndex, kFunctionFromText);
    VTable* iv = ivtable();
    void* memory = allocateFor(core()->gc(), sizeof(FunctionObject), iv->traits());
    auto* function = ::new (memory) FunctionObject(iv, prototypePtr(), nullptr);
    return function->toAtom();
}
