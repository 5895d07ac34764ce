#pragma once
// What the tests of SDK calls into script share: the script objects a movie's document holds
// and the error an adapter call left for the code that entered the SDK.

#include "StageMovieRun.h"
#include "vm/core/Exception.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ErrorClass.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/mediasdk/ScriptInterfaceAdapter.h"

// A property of the movie's document object, as the object it holds.
inline ZvmObject* DocumentProperty(CorePlayer* player, PlayerZvmCore* core, const char* name) {
    DisplayObject* document = core->GetDocumentObject(player->RootMovie());
    Atom value = core->toplevel()->getPublicProperty(static_cast<ZvmObject*>(document)->toAtom(),
                                                     core->internConstantString(name));
    return static_cast<ZvmObject*>(atomPtr(value));
}

// The errorID of what the SDK calls left for the native that entered the SDK; -1 for none.
template <class Call>
int32_t CaughtErrorId(PlayerZvmCore* core, Call&& call) {
    zvmglue::ksdk::AdapterErrorScope scope(core);
    call();
    Exception* caught = scope.take();
    if (caught == nullptr) return -1;
    return static_cast<ErrorObject*>(static_cast<ZvmObject*>(atomPtr(caught->value())))->errorId();
}
