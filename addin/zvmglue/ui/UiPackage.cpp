#include "zvmglue/ui/UiPackage.h"

#include "zvmglue/ui/GameInputGlue.h"

const ScriptHostPackage kUiPackage = {
    .frameAdvanced = [](PlayerZvmCore* host) { zvmglue::ProcessGameInput(host); },
};
