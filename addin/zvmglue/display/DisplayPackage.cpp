#include "zvmglue/display/DisplayPackage.h"

#include "zvmglue/display/MorphShapeGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr PlayerMadeClass kPlayerMadeClasses[] = {
    {zvmglue::kMorphShapeClassId, &MorphShapeClass::createInstanceProc},
};

}  // namespace

const ScriptHostPackage kDisplayPackage = {
    .playerMadeClasses = kPlayerMadeClasses,
};
