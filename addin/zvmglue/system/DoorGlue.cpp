// Doors over sandbox bridge objects, the copies that cross them and Security's two copy natives.
#include "zvmglue/system/DoorGlue.h"

#include "vm/core/Exception.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/builtins/Amf3.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayData.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/builtins/FunctionObject.h"
#include "vm/core/builtins/MethodClosure.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

// Staging of values on the machine stack below these sizes; larger counts go to the collector's
// scanned stack segments.
constexpr size_t kCopyStackBytes = 4008;
constexpr size_t kCallStackBytes = 4001;
constexpr uint32_t kMaxCopiedArguments = 1u << 29;

bool IsFunction(Atom value) {
    if (atomKind(value) != kObjectType || atomIsNull(value)) return false;
    auto* object = static_cast<ZvmObject*>(atomPtr(value));
    return object->asMethodClosure() != nullptr || dynamic_cast<FunctionObject*>(object) != nullptr;
}

Multiname PublicName(ZvmCore* core, String* name) {
    return Multiname(core->publicNamespaces()->nsAt(static_cast<uint32_t>(ZvmCore::kUnversioned)),
                     core->internString(name));
}

// The global object script passes for a domain: its Security class object (one toplevel runs all
// script, so it also names the one toplevel).
Atom DomainGlobal(Toplevel* top) {
    return PlayerCoreOf(top->core())->GetPlayerClass(zvmglue::kSecurityClassId)->toAtom();
}

Toplevel* ToplevelOfGlobal(ZvmCore* core, Atom) { return PlayerCoreOf(core)->toplevel(); }

// Space for count atoms: on the stack when small, else on the collector's scanned stack (popped by
// the caller, or by the exception frame a throw unwinds to).
Atom* Staging(ZvmCore* core, uint32_t count, size_t stackBytes, Atom* stack, zvm::GCAllocaToken& token) {
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(Atom);
    if (bytes > UINT32_MAX) zvm::GCHeap::signalObjectTooLarge();
    if (bytes < stackBytes) return stack;
    return static_cast<Atom*>(core->gc()->allocaPush(static_cast<size_t>(bytes), token));
}

void EndStaging(zvm::GCAllocaToken& token) {
    if (token.gc != nullptr) token.gc->allocaPop(token);
}

// A proxy made by the destination domain's Security class; null when f is no function or the
// proxy cannot be made.
Atom ProxyFunction(Atom f, Atom thisObject, Toplevel* source, Toplevel* destination) {
    if (!IsFunction(f)) return kNullAtom;
    ZvmCore* core = destination->core();
    ClassClosure* security = PlayerCoreOf(core)->GetPlayerClass(zvmglue::kSecurityClassId);
    Multiname name = PublicName(core, core->internConstantString("createSandboxBridgeProxyFunction"));
    Atom argv[5] = {security->toAtom(), f, thisObject, DomainGlobal(source), DomainGlobal(destination)};
    Atom proxy = kNullAtom;
    if (!PlayerZvmCore::Guarded(
            core, [&] { proxy = destination->callProperty(argv[0], &name, 4, argv, security->vtable()); },
            [](Exception*) {}))
        return kNullAtom;
    return proxy;
}

// Runs body for the owner's domain; a value it throws reaches the receiving domain as a copy
// (the host's own unwinding, such as a time-out, goes on as it is).
template <class Body>
Atom InOwnerDomain(Toplevel* owner, Toplevel* receiving, Body&& body) {
    ZvmCore* core = receiving->core();
    Atom result = kUndefinedAtom;
    Exception* failure = nullptr;
    if (PlayerZvmCore::Guarded(
            core, [&] { result = body(); }, [&](Exception* exception) { failure = exception; }))
        return result;
    if (failure == nullptr) return kUndefinedAtom;
    if ((failure->flags() & Exception::kExitException) != 0) core->throwException(failure);
    Atom thrown = failure->value();
    Atom copy = kUndefinedAtom;
    DuplicateAcrossDomains(1, &thrown, owner, receiving, kNullAtom, &copy);
    core->throwAtom(copy);
}

}  // namespace

void DuplicateAcrossDomains(int32_t count, const Atom* values, Toplevel* source, Toplevel* destination, Atom thisObject,
                            Atom* out) {
    ClassClosure* bytesClass = source->getBuiltinClass(Toplevel::kByteArrayClassIndex);
    Atom bytesArgs[1] = {bytesClass->toAtom()};
    auto* buffer = static_cast<ByteArrayObject*>(atomPtr(bytesClass->construct(0, bytesArgs)));
    ByteArrayData& data = buffer->data();
    // One writer and one reader for all values: their reference tables keep shared objects shared.
    AmfWriter writer(&data, source);
    for (int32_t i = 0; i < count; ++i)
        if (!IsFunction(values[i])) writer.writeAtom(values[i]);
    data.setPosition(0);
    AmfReader reader(&data, destination);
    for (int32_t i = 0; i < count; ++i) {
        const Atom value = values[i];
        out[i] = IsFunction(value) ? ProxyFunction(value, thisObject, source, destination) : reader.readAtom();
    }
}

// ---- Doors.

DoorClass::DoorClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* DoorClass::create(VTable* cvtable) { return createNative<DoorClass>(cvtable); }

ZvmObject* DoorClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<DoorObject>(cls); }

DoorObject* DoorObject::Create(Toplevel* receiving, ZvmObject* target) {
    ClassClosure* cls = PlayerCoreOf(receiving->core())->GetPlayerClass(zvmglue::kSandboxDoorClassId);
    auto* door = static_cast<DoorObject*>(cls->constructNoArgs());
    door->m_target = target;
    return door;
}

Atom DoorObject::Received(Atom value) {
    Atom copy = kUndefinedAtom;
    DuplicateAcrossDomains(1, &value, m_target->toplevel(), toplevel(), m_target->toAtom(), &copy);
    return copy;
}

Atom DoorObject::getMultinameProperty(const Multiname* name) {
    ZvmObject* target = m_target;
    Toplevel* owner = target->toplevel();
    const Atom value =
        InOwnerDomain(owner, toplevel(), [&] { return owner->getProperty(target->toAtom(), name, target->vtable()); });
    return Received(value);
}

Atom DoorObject::getAtomProperty(Atom name) {
    Multiname multiname = PublicName(core(), core()->string(name));
    return getMultinameProperty(&multiname);
}

Atom DoorObject::getUintProperty(uint32_t index) {
    ZvmObject* target = m_target;
    return Received(InOwnerDomain(target->toplevel(), toplevel(), [&] { return target->getUintProperty(index); }));
}

Atom DoorObject::callProperty(const Multiname* name, int32_t argc, Atom* argv) {
    ZvmObject* target = m_target;
    Toplevel* owner = target->toplevel();
    Atom stack[kCallStackBytes / sizeof(Atom)];
    zvm::GCAllocaToken token;
    Atom* staged = Staging(core(), static_cast<uint32_t>(argc) + 1, kCallStackBytes, stack, token);
    // The receiver is the door; the call is made on its target.
    staged[0] = target->toAtom();
    DuplicateAcrossDomains(argc, argv + 1, toplevel(), owner, kNullAtom, staged + 1);
    const Atom result = InOwnerDomain(
        owner, toplevel(), [&] { return owner->callProperty(target->toAtom(), name, argc, staged, target->vtable()); });
    EndStaging(token);
    return Received(result);
}

// Script of the receiving domain changes nothing of the bridge through its door.
void DoorObject::setAtomProperty(Atom, Atom) {}
void DoorObject::setMultinameProperty(const Multiname*, Atom) {}
void DoorObject::setUintProperty(uint32_t, Atom) {}
bool DoorObject::deleteAtomProperty(Atom) { return false; }
bool DoorObject::deleteMultinameProperty(const Multiname*) { return false; }
bool DoorObject::delUintProperty(uint32_t) { return false; }

bool DoorObject::hasMultinameProperty(const Multiname* name) {
    ZvmObject* target = m_target;
    const uintptr_t binding = target->toplevel()->getBinding(target->vtable()->traits(), name);
    return TraitsBindings::bindingKind(binding) != Traits::kBindNone || target->hasMultinameProperty(name);
}

bool DoorObject::hasAtomProperty(Atom name) {
    Multiname multiname = PublicName(core(), core()->string(name));
    return hasMultinameProperty(&multiname);
}

bool DoorObject::hasUintProperty(uint32_t index) { return m_target->hasUintProperty(index); }

int32_t DoorObject::nextNameIndex(int32_t index) { return m_target->nextNameIndex(index); }

Atom DoorObject::nextName(int32_t index) { return m_target->nextName(index); }

Atom DoorObject::nextValue(int32_t index) {
    ZvmObject* target = m_target;
    return Received(InOwnerDomain(target->toplevel(), toplevel(), [&] { return target->nextValue(index); }));
}

namespace zvmglue {

ScriptObject* Security_duplicateSandboxBridgeInputArguments(ZvmCore* core, ScriptObject*, ThunkAtom toplevel,
                                                            ScriptObject* args) {
    const Atom global = static_cast<Atom>(toplevel);
    if (atomKind(global) != kObjectType || atomIsNull(global)) return nullptr;
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (args == nullptr) host->toplevel()->throwTypeErrorNamed(2007, "args");
    auto* array = reinterpret_cast<ZvmObject*>(args);
    const uint32_t count = array->getLengthProperty();
    if (count >= kMaxCopiedArguments) return nullptr;
    Toplevel* destination = ToplevelOfGlobal(core, global);
    Atom stack[kCopyStackBytes / sizeof(Atom)];
    zvm::GCAllocaToken token;
    Atom* staged = Staging(core, count, kCopyStackBytes, stack, token);
    for (uint32_t i = 0; i < count; ++i) staged[i] = array->getUintProperty(i);
    DuplicateAcrossDomains(static_cast<int32_t>(count), staged, host->toplevel(), destination, kNullAtom, staged);
    ArrayObject* copies =
        ArrayClass::newArrayFromAtoms(destination->getBuiltinClass(Toplevel::kArrayClassIndex), staged, count);
    EndStaging(token);
    return reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(copies));
}

ThunkAtom Security_duplicateSandboxBridgeOutputArgument(ZvmCore* core, ScriptObject*, ThunkAtom toplevel,
                                                        ThunkAtom value) {
    const Atom global = static_cast<Atom>(toplevel);
    if (atomKind(global) != kObjectType || atomIsNull(global)) return kNullAtom;
    Atom copy = static_cast<Atom>(value);
    DuplicateAcrossDomains(1, &copy, ToplevelOfGlobal(core, global), PlayerCoreOf(core)->toplevel(), kNullAtom, &copy);
    return copy;
}

}  // namespace zvmglue
