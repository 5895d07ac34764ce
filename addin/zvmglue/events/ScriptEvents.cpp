// Building and dispatching events from natives.
#include "zvmglue/events/ScriptEvents.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

constexpr int32_t kMaxEventArgs = 8;

}  // namespace

void DispatchScriptEvent(PlayerZvmCore* host, ZvmObject* target, uint32_t classId, int32_t argc, const Atom* args) {
    // The event is of the target's world (its security domain's toplevel).
    ClassClosure* cls = target != nullptr ? PlayerToplevelOf(target->toplevel())->GetPlayerClass(classId)
                                          : host->GetPlayerClass(classId);
    if (cls == nullptr) return;
    Atom argv[kMaxEventArgs + 1] = {cls->toAtom()};
    if (argc > kMaxEventArgs) argc = kMaxEventArgs;
    for (int32_t i = 0; i < argc; ++i) argv[i + 1] = args[i];
    Atom event = cls->construct(argc, argv);
    if (atomKind(event) != kObjectType || atomIsNull(event)) return;
    // The dispatcher's own entry: a lookup of "dispatchEvent" from native code would miss the
    // library's versioned names.
    auto* dispatcher = dynamic_cast<EventDispatcherObject*>(target);
    if (dispatcher == nullptr) return;
    dispatcher->DispatchEventFunction(static_cast<EventObject*>(static_cast<ZvmObject*>(atomPtr(event))));
}

void DispatchErrorEvent(PlayerZvmCore* host, ZvmObject* target, uint32_t classId, const char* type, const char* text,
                        int32_t errorId) {
    Atom args[5] = {host->internConstantString(type)->toAtom(), kFalseAtom, kFalseAtom,
                    host->newStringUTF8(text != nullptr ? text : "")->toAtom(), host->intToAtom(errorId)};
    DispatchScriptEvent(host, target, classId, 5, args);
}
