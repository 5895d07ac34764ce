// Responder's class object, its instances and the call of one of its functions.
#include "zvmglue/medianet/ResponderGlue.h"

#include "core/CorePlayer/CorePlayer.h"
#include "vm/core/Exception.h"
#include "vm/core/MethodBinding.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

ResponderClass::ResponderClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* ResponderClass::create(VTable* cvtable) { return createNative<ResponderClass>(cvtable); }

ZvmObject* ResponderClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<ResponderObject>(cls); }

void ResponderObject::setFunctions(ZvmObject* result, ZvmObject* status, ExecContext* creatorContext) {
    m_result = result;
    m_status = status;
    m_creatorContext = creatorContext;
}

bool ResponderObject::Invoke(ZvmObject* function, Atom argument) {
    auto* host = static_cast<PlayerZvmCore*>(core());
    // The answer's span, timed while the player's telemetry is active (a plain start and end: the
    // call below may unwind by a script error inside Guarded).
    zvm::PlayerTelemetry* telemetry = host->player() != nullptr ? host->player()->telemetry : nullptr;
    const bool timed = telemetry != nullptr && telemetry->active;
    const uint64_t start = timed ? telemetry->GetTime() : 0;
    if (telemetry != nullptr) ++telemetry->nesting;
    if (function != nullptr) {
        // The function's errors stay here: the network class that answers goes on.
        PlayerZvmCore::Guarded(
            host,
            [&] {
                Atom argv[2] = {kNullAtom, argument};
                invokeCall(function, 1, argv);
            },
            [&](Exception* exception) { host->ReportUncaughtErrorInContext(exception, m_creatorContext); });
    }
    if (telemetry != nullptr) {
        if (timed && telemetry->active) telemetry->WriteSpan(".as.respondercall", start, false);
        if (telemetry->nesting > 0) --telemetry->nesting;
    }
    return function != nullptr;
}

namespace zvmglue {

void Responder_ctor(ZvmCore* core, ScriptObject* self, ScriptObject* result, ScriptObject* status) {
    reinterpret_cast<ResponderObject*>(self)->setFunctions(reinterpret_cast<ZvmObject*>(result),
                                                           reinterpret_cast<ZvmObject*>(status), core->codeContext());
}

}  // namespace zvmglue
