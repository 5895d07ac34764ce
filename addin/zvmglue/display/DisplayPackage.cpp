#include "zvmglue/display/DisplayPackage.h"

#include "zvmglue/display/MorphShapeGlue.h"
#include "zvmglue/display/ToastWindowGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr PlayerMadeClass kPlayerMadeClasses[] = {
    {zvmglue::kMorphShapeClassId, &MorphShapeClass::createInstanceProc},
};

// The player's toast notices go while their script objects still live.
void TeardownNotices(PlayerZvmCore* host) { zvmglue::TeardownToasts(host); }

}  // namespace

const ScriptHostPackage kDisplayPackage = {
    .teardown = &TeardownNotices,
    .playerMadeClasses = kPlayerMadeClasses,
};
