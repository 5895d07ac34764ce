#include "zvmglue/automation/AutomationPackage.h"

#include "zvmglue/automation/StageCaptureGlue.h"

const ScriptHostPackage kAutomationPackage = {
    .teardown = [](PlayerZvmCore* host) { zvmglue::TeardownStageCaptures(host); },
};
