// PrintJob's natives: the legacy print job of the player as the peer of each script PrintJob.
#include "zvmglue/system/PrintJobClassGlue.h"

#include "core/CorePlayer/CorePlayer.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/system/PrintJobLegacy.h"
#include "zvmglueNatives.h"

namespace {

// The arguments of addPage: the sprite, the area, the options and the frame.
constexpr uint32_t kFrameArgument = 3;

PrintJobObject* JobOf(ScriptObject* self) { return reinterpret_cast<PrintJobObject*>(self); }

}  // namespace

void TeardownPrintJobs(PlayerZvmCore* host) {
    if (host->player() != nullptr) EndBridgedPrintJob(host->player());
}

PrintJobClass::PrintJobClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* PrintJobClass::create(VTable* cvtable) { return createNative<PrintJobClass>(cvtable); }
ZvmObject* PrintJobClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<PrintJobObject>(cls); }

namespace zvmglue {

// Only the primordial player prints; a worker's does not.
bool PrintJob_checkSupported(ZvmCore* core, ScriptObject*) { return PlayerCoreOf(core)->settings().mainPlayer; }

void PrintJob_refusePage(ZvmCore* core, ScriptObject*) {
    PlayerCoreOf(core)->toplevel()->throwError(PrintJobObject::kPageRefusedError);
}

void PrintJob_construct(ZvmCore* core, ScriptObject* self) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    PlayerToplevel* top = host->toplevel();
    if (!host->settings().mainPlayer) top->throwIllegalOperationError(PrintJobObject::kNotPrimordialError);
    CorePlayer* player = host->player();
    if (player != nullptr && LegacyPrintJobActive(player))
        top->throwIllegalOperationError(PrintJobObject::kJobActiveError);
    JobOf(self)->CreatePeer("PrintJob", PrintJobObject::kLegacyClass, nullptr, 0);
    // The job the peer took is this script's: its pages are display objects of this engine.
    if (player != nullptr) MarkLegacyPrintJobBridged(player);
}

ThunkAtom PrintJob_invoke(ZvmCore*, ScriptObject* self, uint32_t code) {
    return static_cast<ThunkAtom>(JobOf(self)->Invoke(static_cast<int32_t>(code), nullptr, 0));
}

ThunkAtom PrintJob__invoke(ZvmCore* core, ScriptObject* self, ThunkAtom code, uint32_t restCount,
                           const ThunkAtom* rest) {
    const auto* args = reinterpret_cast<const Atom*>(rest);
    const Atom result = JobOf(self)->InvokeByAtom(static_cast<Atom>(code), args, static_cast<int32_t>(restCount));
    // What a clip's own frame placed again has its script objects before script goes on.
    const bool framed = restCount > kFrameArgument && core->number(args[kFrameArgument]) > 0;
    if (framed) PlayerCoreOf(core)->ProcessConstructQueue();
    return static_cast<ThunkAtom>(result);
}

}  // namespace zvmglue
