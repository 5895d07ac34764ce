// Building and dispatching events from natives.
#include "zvmglue/ScriptEvents.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"

namespace {

constexpr int32_t kMaxEventArgs = 7;

}  // namespace

void DispatchScriptEvent(PlayerZvmCore* host, ZvmObject* target, uint32_t classId, int32_t argc, const Atom* args) {
    ClassClosure* cls = host->GetPlayerClass(classId);
    Atom argv[kMaxEventArgs + 1] = {cls->toAtom()};
    if (argc > kMaxEventArgs) argc = kMaxEventArgs;
    for (int32_t i = 0; i < argc; ++i) argv[i + 1] = args[i];
    Atom event = cls->construct(argc, argv);
    Multiname name = host->toplevel()->publicName(host->internConstantString("dispatchEvent"));
    // The method of the target's type (callProperty would search only its dynamic properties).
    Atom method = host->toplevel()->getProperty(target->toAtom(), &name, target->vtable());
    if (atomKind(method) != kObjectType || atomIsNull(method)) return;
    Atom call[2] = {target->toAtom(), event};
    static_cast<ZvmObject*>(atomPtr(method))->call(1, call);
}

void DispatchErrorEvent(PlayerZvmCore* host, ZvmObject* target, uint32_t classId, const char* type, const char* text,
                        int32_t errorId) {
    Atom args[5] = {host->internConstantString(type)->toAtom(), kFalseAtom, kFalseAtom,
                    host->newStringUTF8(text != nullptr ? text : "")->toAtom(), host->intToAtom(errorId)};
    DispatchScriptEvent(host, target, classId, 5, args);
}
