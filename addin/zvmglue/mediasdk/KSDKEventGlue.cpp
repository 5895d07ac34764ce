// KSDKEvent, KSDKEventDispatcher and KSDKEventTargetInterface over the SDK's events.
#include "zvmglue/mediasdk/KSDKEventGlue.h"

#include "mediasdk/sdk/KSDKEventDispatcher.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/MediaPlayerItemLoader.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaPlayerGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;

// One registration: what the SDK dispatcher's callback record names.
struct KSDKScriptListener {
    int32_t type;
    PlayerZvmCore* host;
    ZvmObject* function;                        // kept by the registry's function array
    mediasdk::KSDKEventDispatcher* dispatcher;  // counted
    uint32_t slot;

    void deliver(mediasdk::KSDKEvent* event);
};

namespace {

// The SDK's record of a script listener; the dispatcher owns it.
class KSDKCallbackListener final : public mediasdk::KSDKEventListener {
public:
    explicit KSDKCallbackListener(KSDKScriptListener* record) : KSDKEventListener(record->type), m_record(record) {}
    void onEvent(mediasdk::KSDKEvent* event) override { m_record->deliver(event); }
    bool matches(const KSDKEventListener* key) const override {
        const auto* other = dynamic_cast<const KSDKCallbackListener*>(key);
        return other != nullptr && other->type() == type() && other->m_record == m_record;
    }

private:
    KSDKScriptListener* m_record;
};

}  // namespace

void KSDKScriptListener::deliver(mediasdk::KSDKEvent* event) {
    PlayerZvmCore* vmHost = host;
    if (vmHost->tearingDown()) return;
    auto* existing = static_cast<ZvmObject*>(event->getUserData());
    if (existing == nullptr) {
        int32_t classId = eventClassOf(event->interfaceId());
        if (classId < 0) return;
        existing = wrapCounted(vmHost, classId, event);
    }
    ZvmObject* listener = function;
    // A listener that throws is reported as uncaught; the next listener and event still run. The
    // record may be gone once the function returns (it may remove itself).
    bool startedTimer = vmHost->BeginScriptTimer();
    PlayerZvmCore::Guarded(
        vmHost,
        [&] {
            Atom argv[2] = {kNullAtom, existing->toAtom()};
            invokeCall(listener, 1, argv);
        },
        [&](Exception* exception) { vmHost->ReportUncaughtError(exception, vmHost->toplevel()); });
    if (startedTimer) vmHost->EndScriptTimer();
}

KSDKKSDKEventDispatcherClass::KSDKKSDKEventDispatcherClass(VTable* cvtable)
    : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

KSDKKSDKEventDispatcherClass::~KSDKKSDKEventDispatcherClass() {
    // The function array may be finalised already: only the SDK side is undone.
    m_finalizing = true;
    for (uint32_t slot = 0; slot < m_records.size(); ++slot) undo(slot);
}

ClassClosure* KSDKKSDKEventDispatcherClass::create(VTable* cvtable) {
    return createNative<KSDKKSDKEventDispatcherClass>(cvtable);
}

ZvmObject* KSDKKSDKEventDispatcherClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<KSDKGlueObject>(cls);
}

void KSDKKSDKEventDispatcherClass::add(PlayerZvmCore* host, mediasdk::KSDKEventDispatcher* dispatcher, int32_t type,
                                       ZvmObject* function) {
    if (m_functions == nullptr)
        m_functions = ArrayClass::newArray(toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    auto* functions = static_cast<ArrayObject*>(static_cast<ZvmObject*>(m_functions));
    auto slot = static_cast<uint32_t>(m_records.size());
    functions->set(slot, function->toAtom());
    dispatcher->addRef();
    auto* record = new KSDKScriptListener{type, host, function, dispatcher, slot};
    m_records.push_back(record);
    if (dispatcher->addEventListener(new KSDKCallbackListener(record)) == nullptr) undo(slot);
}

void KSDKKSDKEventDispatcherClass::remove(mediasdk::KSDKEventDispatcher* dispatcher, int32_t type,
                                          ZvmObject* function) {
    for (uint32_t slot = 0; slot < m_records.size(); ++slot) {
        KSDKScriptListener* record = m_records[slot];
        if (record != nullptr && record->type == type && record->function == function &&
            record->dispatcher == dispatcher)
            undo(slot);
    }
}

void KSDKKSDKEventDispatcherClass::undo(uint32_t slot) {
    KSDKScriptListener* record = m_records[slot];
    if (record == nullptr) return;
    m_records[slot] = nullptr;
    KSDKCallbackListener key(record);
    record->dispatcher->removeEventListener(&key);
    record->dispatcher->release();
    delete record;
    if (!m_finalizing && m_functions != nullptr)
        static_cast<ArrayObject*>(static_cast<ZvmObject*>(m_functions))->set(slot, kNullAtom);
}

namespace zvmglue {

void KSDKEvent_ctor(ZvmCore* core, ScriptObject* self, uint32_t type, ScriptObject* target) {
    auto* sdkTarget = static_cast<mediasdk::KSDKEventTargetInterface*>(sdkObjectOf(target));
    auto* event = new mediasdk::KSDKEvent(static_cast<int32_t>(type), sdkTarget);
    event->addRef();
    // No user data: a listener receives its own wrapper of the same SDK event.
    glue(self)->attachCounted(event, false);
    event->release();
    (void)core;
}

int32_t KSDKEvent_getType(ZvmCore*, ScriptObject* self) {
    return static_cast<mediasdk::KSDKEvent*>(glue(self)->require())->type();
}

double KSDKEvent_getPostedTime(ZvmCore*, ScriptObject* self) {
    return static_cast<mediasdk::KSDKEvent*>(glue(self)->require())->postedTime();
}

ScriptObject* KSDKEvent_getTarget(ZvmCore* core, ScriptObject* self) {
    mediasdk::KSDKEventTargetInterface* target = static_cast<mediasdk::KSDKEvent*>(glue(self)->require())->target();
    if (target == nullptr) return nullptr;
    if (void* existing = target->getUserData()) return asScript(static_cast<ZvmObject*>(existing));
    switch (target->interfaceId()) {
    case mediasdk::kIdMediaPlayer: return MediaPlayerGlue::wrap(core, dynamic_cast<mediasdk::MediaPlayer*>(target));
    case mediasdk::MediaPlayerItemLoader::kIdMediaPlayerItemLoader:
        return asScript(
            wrapCounted(core, kMediaPlayerItemLoaderClassId, dynamic_cast<mediasdk::MediaPlayerItemLoader*>(target)));
    case mediasdk::MediaPlayer::kIdMediaPlayerSdk:
        return asScript(wrapCounted(core, kKSDKEventTargetInterfaceClassId, target));
    default: return nullptr;
    }
}

ScriptObject* KSDKEventTargetInterface_getEventDispatcher(ZvmCore* core, ScriptObject* self) {
    auto* target = static_cast<mediasdk::KSDKEventTargetInterface*>(glue(self)->require());
    mediasdk::KSDKEventDispatcher* dispatcher = nullptr;
    int32_t code = target->getEventDispatcher(&dispatcher);
    ScriptObject* result = nullptr;
    if (code == mediasdk::kSDKSuccess || code == mediasdk::kSDKDataNotAvailable)
        result = toScriptObject(core, kKSDKEventDispatcherClassId, dispatcher);
    // The reference handed over goes before a failure is thrown.
    if (dispatcher != nullptr) dispatcher->release();
    throwIfFailed(core, code);
    return result;
}

void KSDKEventDispatcher_dispatchEvent(ZvmCore* core, ScriptObject* self, ScriptObject* event) {
    auto* dispatcher = static_cast<mediasdk::KSDKEventDispatcher*>(glue(self)->require());
    throwIfFailed(core, dispatcher->dispatchEvent(static_cast<mediasdk::KSDKEvent*>(sdkObjectOf(event))));
}

void KSDKEventDispatcher_validateThreadBinding(ZvmCore* core, ScriptObject* self) {
    auto* dispatcher = static_cast<mediasdk::KSDKEventDispatcher*>(glue(self)->require());
    throwIfFailed(core, dispatcher->queue() == nullptr ? int32_t(mediasdk::kSDKIllegalState)
                                                       : dispatcher->validateThreadBinding());
}

namespace {

KSDKKSDKEventDispatcherClass* DispatcherClass(ZvmCore* core) {
    return static_cast<KSDKKSDKEventDispatcherClass*>(playerClass(core, kKSDKEventDispatcherClassId));
}

}  // namespace

ThunkAtom KSDKEventDispatcher_addEventListener(ZvmCore* core, ScriptObject* self, int32_t type,
                                               ScriptObject* listener) {
    KSDKGlueObject* object = glue(self);
    if (listener == nullptr) object->toplevel()->throwError(kNoSdkObjectError);
    auto* dispatcher = static_cast<mediasdk::KSDKEventDispatcher*>(object->require());
    DispatcherClass(core)->add(PlayerCoreOf(core), dispatcher, type, reinterpret_cast<ZvmObject*>(listener));
    return kNullAtom;
}

void KSDKEventDispatcher_removeEventListener(ZvmCore* core, ScriptObject* self, int32_t type, ScriptObject* listener) {
    KSDKGlueObject* object = glue(self);
    if (listener == nullptr) object->toplevel()->throwError(kNoSdkObjectError);
    auto* dispatcher = static_cast<mediasdk::KSDKEventDispatcher*>(object->require());
    DispatcherClass(core)->remove(dispatcher, type, reinterpret_cast<ZvmObject*>(listener));
}

}  // namespace zvmglue
