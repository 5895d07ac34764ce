// The natives behind the package-level functions: trace's line to the console and getTimer.
#include "zvmglueNatives.h"

#include "vm/core/String.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"

namespace zvmglue {

void PlayerGlobals_writeLine(ZvmCore* core, ScriptObject*, String* text) {
    TextWriter& console = core->console();
    if (text != nullptr) console.writeString(text);
    console.writeCString("\n");
}

int32_t PlayerGlobals_getTimer(ZvmCore* core, ScriptObject* self) {
    auto* object = reinterpret_cast<ZvmObject*>(self);
    Toplevel* toplevel = object != nullptr ? object->toplevel() : PlayerCoreOf(core)->toplevel();
    return toplevel != nullptr ? PlayerToplevelOf(toplevel)->GetTimer() : 0;
}

}  // namespace zvmglue
