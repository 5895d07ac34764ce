#include "zvmglue/text/TextPackage.h"

#include "zvmglue/text/ScriptTextInputClient.h"
#include "zvmglue/text/StaticTextGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr PlayerMadeClass kPlayerMadeClasses[] = {
    {zvmglue::kStaticTextClassId, &StaticTextClass::createInstanceProc},
};

}  // namespace

const ScriptHostPackage kTextPackage = {
    .attach = [](PlayerZvmCore* host) { zvmglue::InstallScriptTextInputClient(host); },
    .leave = [](PlayerZvmCore* host) { zvmglue::RemoveScriptTextInputClient(host); },
    .playerMadeClasses = kPlayerMadeClasses,
};
