#include "vm/core/builtins/FunctionObject.h"

#include <algorithm>
#include <cstddef>

#include "vm/core/AbcScope.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ObjectClass.h"

FunctionObject::FunctionObject(VTable* vtable, ZvmObject* delegate, MethodBinding* binding)
    : ZvmObject(vtable, delegate) {
    m_binding = binding;
}

FunctionObject::~FunctionObject() {
    m_binding = nullptr;
    m_prototype = nullptr;
}

int32_t FunctionObject::compiledBindingOffset() {
    static_assert(sizeof(zvm::GCMember<MethodBinding>) == sizeof(void*), "a member is its pointer");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return static_cast<int32_t>(offsetof(FunctionObject, m_binding));
#pragma GCC diagnostic pop
}

bool FunctionObject::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    FUNCTION_OBJECT_FIELDS(ZVM_GC_TRACE_FIELD)
    return false;
}

namespace {
constexpr uint8_t kReceiverUnread = 0;
constexpr uint8_t kReceiverUntyped = 1;

// Whether the receiver's atom kind alone answers the coercion to the declared receiver type (its
// builtin code, kept as m_receiverCheck), so that it is kept as it is; every other pair goes
// through the full coercion.
inline bool kindSatisfies(Atom receiver, uint8_t check) {
    if (check == kReceiverUntyped) return true;
    uintptr_t kind = atomKind(receiver);
    switch (static_cast<BuiltinType>(check - 2)) {
    case kBuiltinAny: return true;
    case kBuiltinObject: return receiver != kUndefinedAtom;
    case kBuiltinString: return kind == kStringType;
    case kBuiltinNamespace: return kind == kNamespaceType;
    case kBuiltinBoolean: return kind == kBooleanType;
    case kBuiltinNumber: return kind == kIntegerType || kind == kDoubleType;
    default: return false;
    }
}
}  // namespace

Atom FunctionObject::call(int32_t argc, Atom* argv) {
    // The empty function of new Function() has no body.
    if (m_binding == nullptr) return kUndefinedAtom;
    // A receiver already of the declared type is kept without the call (every call of a global
    // function passes one).
    const Atom receiver = argv[0];
    if (receiver <= kUndefinedAtom || !kindSatisfies(receiver, m_receiverCheck)) argv[0] = coerceReceiver(receiver);
    return m_binding->invoke(argc, argv);
}

Atom FunctionObject::coerceReceiver(Atom receiver) {
    if (m_binding == nullptr) return receiver;
    if (receiver <= kUndefinedAtom) {
        ScopeChain* scope = m_binding->scope();
        if (scope != nullptr && scope->getSize() > 0) receiver = scope->getScope(0);
    }
    if (m_receiverCheck == kReceiverUnread) {
        MethodSignature* signature = m_binding->method()->getMethodSignature();
        if (signature == nullptr) return receiver;
        Traits* type = signature->paramTraits(0);
        m_receiverCheck = type == nullptr ? kReceiverUntyped : static_cast<uint8_t>(type->builtinType() + 2);
    }
    if (kindSatisfies(receiver, m_receiverCheck)) return receiver;
    MethodSignature* signature = m_binding->method()->getMethodSignature();
    return toplevel()->coerce(receiver, signature != nullptr ? signature->paramTraits(0) : nullptr);
}

Atom FunctionObject::call(Atom receiver, int32_t argc, const Atom* args) {
    if (m_binding == nullptr) return kUndefinedAtom;
    // The argument vector is the receiver's word and the arguments, on the collector's heap so
    // that a script error unwinding past this frame leaves nothing behind.
    zvm::GC* gc = core()->gc();
    auto* argv = static_cast<Atom*>(
        gc->alloc(sizeof(Atom) * (static_cast<size_t>(argc) + 1), zvm::kGCZero | zvm::kGCContainsPointers));
    argv[0] = coerceReceiver(receiver);
    for (int32_t k = 0; k < argc; ++k) argv[k + 1] = args[k];
    Atom result = m_binding->invoke(argc, argv);
    gc->free(argv);
    return result;
}

Atom FunctionObject::apply(Atom receiver, Atom argArray) {
    constexpr int32_t kApplyNotAnArray = 1116;
    if (atomIsNull(argArray) || argArray == kUndefinedAtom) return call(receiver, 0, nullptr);
    ArrayObject* array =
        atomKind(argArray) == kObjectType ? static_cast<ZvmObject*>(atomPtr(argArray))->asArrayObject() : nullptr;
    if (array == nullptr) toplevel()->throwTypeErrorId(kApplyNotAnArray);
    uint32_t n = array->getLength();
    zvm::GC* gc = core()->gc();
    auto* args =
        static_cast<Atom*>(gc->alloc(sizeof(Atom) * std::max<size_t>(n, 1), zvm::kGCZero | zvm::kGCContainsPointers));
    for (uint32_t k = 0; k < n; ++k) args[k] = array->getUintProperty(k);
    Atom result = call(receiver, static_cast<int32_t>(n), args);
    gc->free(args);
    return result;
}

int32_t FunctionObject::get_length() {
    if (m_binding == nullptr) return 0;
    MethodSignature* signature = m_binding->method()->getMethodSignature();
    return signature != nullptr ? signature->paramCount() : 0;
}

Atom FunctionObject::construct(int32_t argc, Atom* argv) {
    auto* objectClass = static_cast<ObjectClass*>(toplevel()->objectClass());
    ZvmObject* instance = objectClass->createInstance();
    ZvmObject* prototype = m_prototype;
    instance->setDelegate(prototype != nullptr ? prototype : objectClass->prototypePtr());
    argv[0] = instance->toAtom();
    Atom result = call(argc, argv);
    return atomKind(result) == kObjectType || atomIsNull(result) ? result : instance->toAtom();
}

ExecContext* FunctionObject::functionCodeContext() const {
    if (m_binding == nullptr || m_binding->abcScope() == nullptr) return nullptr;
    return m_binding->abcScope()->execContext();
}

String* FunctionObject::toString() { return core()->newConstantString("function Function() {}"); }

FunctionClass::FunctionClass(VTable* cvtable) : ClassClosure(cvtable) {
    Toplevel* top = toplevel();
    top->setFunctionClass(this);
    // Function's prototype is itself a function: the empty one, delegating to Object's prototype.
    auto* objectClass = static_cast<ObjectClass*>(top->objectClass());
    ZvmObject* objectPrototype = objectClass != nullptr ? objectClass->prototypePtr() : nullptr;
    if (VTable* iv = ivtable()) {
        void* memory = allocateFor(core()->gc(), sizeof(FunctionObject), iv->traits());
        setPrototype(::new (memory) FunctionObject(iv, objectPrototype, nullptr));
    } else {
        createPrototypeObject();
    }
    if (objectClass != nullptr) objectClass->linkBootstrapPrototypes();
}

ClassClosure* FunctionClass::create(VTable* cvtable) { return ClassClosure::createNative<FunctionClass>(cvtable); }

Atom FunctionClass::construct(int32_t argc, Atom*) {
    // Function bodies are not compiled from text.
    constexpr int32_t kFunctionFromText = 1066;
    if (argc > 0) toplevel()->throwErrorOfClass(Toplevel::kEvalErrorClassIndex, kFunctionFromText);
    VTable* iv = ivtable();
    void* memory = allocateFor(core()->gc(), sizeof(FunctionObject), iv->traits());
    auto* function = ::new (memory) FunctionObject(iv, prototypePtr(), nullptr);
    return function->toAtom();
}
