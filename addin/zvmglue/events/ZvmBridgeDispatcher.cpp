#include "zvmglue/events/ZvmBridgeDispatcher.h"

#include <cmath>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "vm/core/AbcPool.h"
#include "vm/core/Exception.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/workers/TelemetrySpans.h"
#include "vm/memory/GCHeap.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ZvmBridge.h"
#include "zvmglueNatives.h"

namespace {

// Method numbers a Number may name: those of 32 bits.
constexpr double kInt32Range = 2147483648.0;

bool IsCallable(Atom value) {
    if (atomKind(value) != kObjectType || atomIsNull(value)) return false;
    auto* object = static_cast<ZvmObject*>(atomPtr(value));
    return isFunctionObject(object) || object->asMethodClosure() != nullptr;
}

}  // namespace

ZvmBridgeDispatcher::ZvmBridgeDispatcher(VTable* vtable, ZvmObject* delegate)
    : EventDispatcherObject(vtable, delegate) {}

ZvmBridgeDispatcher::~ZvmBridgeDispatcher() {
    // The callback function calls nothing of this object from now on.
    if (m_peer != nullptr) m_peer->Detach();
    m_peer.reset();
}

PlayerZvmCore* ZvmBridgeDispatcher::Host() const { return PlayerCoreOf(core()); }

ZvmBridgePeer* ZvmBridgeDispatcher::Peer() {
    if (m_peer == nullptr) m_peer = std::make_unique<ZvmBridgePeer>(Host()->player());
    return m_peer.get();
}

ActionInterpreter* ZvmBridgeDispatcher::LegacyEngine() { return Peer()->in(); }

ScriptAtom ZvmBridgeDispatcher::ConvertArgument(Atom value) {
    ActionInterpreter* in = LegacyEngine();
    if (!m_deepConversion) return ZvmBridge::ToZvm1Atom(toplevel(), in, value, nullptr);
    ZvmConversionTable table(core()->gc());
    return ZvmBridge::ToZvm1Atom(toplevel(), in, value, &table);
}

void ZvmBridgeDispatcher::CreatePeer(const char* name, int32_t classId, const Atom* args, int32_t argc,
                                     const char* containerName) {
    m_legacyClassId = classId;
    SecurityContext* running = Host()->RunningCodeSecurityContext();
    std::vector<ScriptAtom> converted;
    converted.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int32_t i = 0; i < argc; ++i) converted.push_back(ConvertArgument(args[i]));
    Peer()->Construct(running, name, converted, containerName);
}

Atom ZvmBridgeDispatcher::Invoke(int32_t methodId, const Atom* args, int32_t argc) {
    return InvokeWithPeerArgument(methodId, args, argc, ScriptAtom::Undefined());
}

Atom ZvmBridgeDispatcher::InvokeByAtom(Atom methodId, const Atom* args, int32_t argc) {
    int32_t id = 0;
    if (atomKind(methodId) == kIntegerType) {
        id = static_cast<int32_t>(atomToInt(methodId));
    } else if (atomKind(methodId) == kDoubleType) {
        const double v = std::trunc(core()->number(methodId));
        id = std::isfinite(v) && std::fabs(v) < kInt32Range ? static_cast<int32_t>(v) : 0;
    }
    return Invoke(id, args, argc);
}

Atom ZvmBridgeDispatcher::InvokeWithArgsArray(int32_t methodId, ArrayObject* array) {
    const int64_t length = array != nullptr ? static_cast<int64_t>(array->getLengthProperty()) : 0;
    if (length < 0 || length > kMaxArguments) zvm::GCHeap::signalObjectTooLarge();
    std::vector<Atom> args(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; ++i)
        args[static_cast<size_t>(i)] = array->getUintProperty(static_cast<uint32_t>(i));
    return Invoke(methodId, args.data(), static_cast<int32_t>(length));
}

Atom ZvmBridgeDispatcher::InvokeWithPeerArgument(int32_t methodId, const Atom* args, int32_t argc, ScriptAtom last) {
    if (!HasPeer()) return kUndefinedAtom;
    ActionInterpreter* in = LegacyEngine();
    std::vector<ScriptAtom> converted;
    converted.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int32_t i = 0; i < argc; ++i) {
        const bool given = i == argc - 1 && !last.IsUndefined();
        converted.push_back(given ? last : ConvertArgument(args[i]));
    }
    const ScriptAtom result = m_peer->Invoke(static_cast<uint32_t>(m_legacyClassId), methodId, converted);
    return ZvmBridge::ToRuz2Atom(toplevel(), in, result);
}

void ZvmBridgeDispatcher::SetPeerVariable(const char* name, Atom value) {
    if (!HasPeer()) return;
    m_peer->SetVariable(Host()->RunningCodeSecurityContext(), name, ConvertArgument(value));
}

void ZvmBridgeDispatcher::InstallPeerCallback(const char* name) {
    if (!HasPeer()) return;
    m_peer->InstallCallback(Host()->RunningCodeSecurityContext(), name, this, &BridgeCallback);
}

void ZvmBridgeDispatcher::BridgeCallback(void* dispatcher, const std::string& name, ScriptAtom* args, int32_t argc,
                                         ScriptAtom* result) {
    auto* self = static_cast<ZvmBridgeDispatcher*>(dispatcher);
    PlayerZvmCore* host = self->Host();
    PlayerZvmCore::Guarded(
        host, [&] { self->CallClient(name, args, argc, result); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

void ZvmBridgeDispatcher::CallClient(const std::string& name, ScriptAtom* args, int32_t argc, ScriptAtom* result) {
    InvokeCallback(name.c_str(), args, argc, nullptr, result);
}

bool ZvmBridgeDispatcher::InvokeCallback(const char* name, const ScriptAtom* args, int32_t argc, ZvmObject* client,
                                         ScriptAtom* result) {
    if (result != nullptr) *result = ScriptAtom::Undefined();
    PlayerZvmCore* host = Host();
    ZvmCore* vm = core();
    ActionInterpreter* in = LegacyEngine();
    ZvmObject* target = client != nullptr ? client : this;
    String* method = vm->internStringUTF8(name);
    Atom returned = kUndefinedAtom;
    Atom caught = kNullAtom;
    const int32_t count = argc > 0 ? argc : 0;
    // The legacy side calls from outside any script code: the name is public in the API version of
    // the code that made the client's class. One the client does not have is no call (a sealed
    // object refuses to read it).
    Atom function = kUndefinedAtom;
    PlayerZvmCore::Guarded(
        host,
        [&] {
            const Traits* traits = target->traits();
            const int32_t api = traits != nullptr && traits->pool() != nullptr ? traits->pool()->apiVersion()
                                                                               : vm->getApiVersionFromCallStack();
            const Multiname name(vm->publicNamespaces()->nsAt(static_cast<uint32_t>(api)), method);
            function = toplevel()->getProperty(target->toAtom(), &name, target->vtable());
        },
        [&](Exception*) { function = kUndefinedAtom; });
    if (!IsCallable(function)) return false;
    const bool ran = PlayerZvmCore::Guarded(
        host,
        [&] {
            zvm::GC* gc = vm->gc();
            // The vector is the collector's, so that the converted values are seen while the call runs.
            auto* argv = static_cast<Atom*>(
                gc->alloc(sizeof(Atom) * (static_cast<size_t>(count) + 1), zvm::kGCZero | zvm::kGCContainsPointers));
            argv[0] = target->toAtom();
            for (int32_t i = 0; i < count; ++i) argv[i + 1] = ZvmBridge::ToRuz2Atom(toplevel(), in, args[i]);
            OpenTelemetrySpan span = openTelemetrySpan(vm);
            returned = invokeCall(static_cast<ZvmObject*>(atomPtr(function)), count, argv);
            closeTelemetrySpan(span, ".as.zvmbridgecallback");
            gc->free(argv);
        },
        [&](Exception* exception) { caught = exception != nullptr ? exception->value() : kNullAtom; });
    if (ran) {
        if (result != nullptr) *result = ConvertArgument(returned);
        return true;
    }
    PlayerZvmCore::Guarded(
        host,
        [&] {
            Atom event[6] = {host->internConstantString("asyncError")->toAtom(),
                             kFalseAtom,
                             kFalseAtom,
                             method->toAtom(),
                             caught,
                             host->intToAtom(kCallbackFailedError)};
            DispatchScriptEvent(host, this, zvmglue::kAsyncErrorEventClassId, 6, event);
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    return false;
}

ScriptAtom ZvmBridgeDispatcher::CallPeerInContext(LegacyNativeProc proc, int64_t methodId, ScriptAtom* args,
                                                  int32_t argc) {
    if (!HasPeer()) return ScriptAtom::Undefined();
    return m_peer->CallInContext(proc, methodId, args, argc, this);
}

bool ZvmBridgeDispatcher::DispatchNetStatus(const char* code, const char* level, const char* description,
                                            const char* details, const ScriptAtom* info, const char* const* names,
                                            const Atom* values) {
    PlayerZvmCore* host = Host();
    ZvmCore* vm = core();
    ActionInterpreter* in = LegacyEngine();
    bool answer = false;
    PlayerZvmCore::Guarded(
        host,
        [&] {
            ZvmObject* made = nullptr;
            if (info != nullptr) {
                const Atom converted = ZvmBridge::ToRuz2Atom(toplevel(), in, *info);
                if (atomKind(converted) != kObjectType || atomIsNull(converted)) return;
                made = static_cast<ZvmObject*>(atomPtr(converted));
            } else {
                made = toplevel()->objectClass()->constructNoArgs();
                auto set = [&](const char* key, Atom value) {
                    made->setAtomProperty(vm->internStringUTF8(key)->toAtom(), value);
                };
                set("code", vm->newStringUTF8(code != nullptr ? code : "")->toAtom());
                set("level", vm->newStringUTF8(level != nullptr ? level : "")->toAtom());
                for (int32_t i = 0; names != nullptr && names[i] != nullptr; ++i) set(names[i], values[i]);
                if (description != nullptr) set("description", vm->newStringUTF8(description)->toAtom());
                if (details != nullptr) set("details", vm->newStringUTF8(details)->toAtom());
            }
            answer = DispatchNetStatusEvent(host->internConstantString("netStatus"), false, false, made);
        },
        [&](Exception* exception) { host->ReportUncaughtErrorForObject(exception, this); });
    return answer;
}
