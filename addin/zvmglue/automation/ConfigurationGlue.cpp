#include "zvmglue/automation/ConfigurationGlue.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

ClassClosure* ConfigurationClass::create(VTable* cvtable) { return createNative<ConfigurationClass>(cvtable); }

namespace zvmglue {

String* Configuration_getTestAutomationConfiguration(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    const CoreGlobals* globals = player != nullptr ? player->globals() : nullptr;
    if (globals == nullptr) return core->internStringLatin1("");
    const std::string& report = globals->supportReport();
    return core->internStringUTF8(report.c_str(), static_cast<int32_t>(report.size()));
}

}  // namespace zvmglue
