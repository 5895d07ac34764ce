// Font's natives: the platform's device-font names, unless the player's settings forbid listing
// them.
#include "zvmglue/FontGlue.h"

#include <string>
#include <vector>

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/device/DeviceFontList.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglueNatives.h"

FontClass::FontClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* FontClass::create(VTable* cvtable) { return createNative<FontClass>(cvtable); }
ZvmObject* FontClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<FontObject>(cls); }

namespace zvmglue {

ScriptObject* Font__deviceFontNames(ZvmCore* core, ScriptObject*) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    ClassClosure* arrays = host->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    ArrayObject* array = ArrayClass::newArrayFromAtoms(arrays, nullptr, 0);
    CorePlayer* player = host->player();
    const bool forbidden =
        player != nullptr && player->globals() != nullptr && player->globals()->IsDeviceFontEnumerationDisabled();
    if (!forbidden) {
        const std::vector<std::string> names = ListDeviceFonts();
        for (size_t i = 0; i < names.size(); ++i)
            array->setUintProperty(uint32_t(i),
                                   core->newStringUTF8(names[i].data(), int32_t(names[i].size()))->toAtom());
    }
    return reinterpret_cast<ScriptObject*>(array);
}

}  // namespace zvmglue
