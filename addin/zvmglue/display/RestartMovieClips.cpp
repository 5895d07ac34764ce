#include "zvmglue/display/RestartMovieClips.h"

#include <cstdint>

#include "vm/core/MethodBinding.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "zvmglue/display/ContainerGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kMaxNesting = 256;

void Restart(PlayerZvmCore* host, DisplayObject* object, ClassClosure* clipClass, int32_t nesting) {
    if (nesting >= kMaxNesting) return;
    if (clipClass != nullptr && object->traits() != nullptr && object->traits()->subtypeof(clipClass->itraits())) {
        // Frame "1" of the clip's scene, as the script call gotoAndPlay("1") would go.
        Toplevel* top = object->toplevel();
        const Atom method = top->getPublicProperty(object->toAtom(), host->internConstantString("gotoAndPlay"));
        if (atomKind(method) == kObjectType && !atomIsNull(method)) {
            Atom argv[2] = {object->toAtom(), host->newConstantString("1")->toAtom()};
            invokeCall(static_cast<ZvmObject*>(atomPtr(method)), 1, argv);
        }
    }
    ContainerObject* container = ContainerObject::FromObject(object);
    if (container == nullptr) return;
    const int32_t count = container->NumChildren();
    for (int32_t i = 0; i < count && i < container->NumChildren(); ++i) {
        DisplayObject* child = container->ChildAt(i);
        if (ContainerObject::FromObject(child) != nullptr) Restart(host, child, clipClass, nesting + 1);
    }
}

}  // namespace

void RestartMovieClips(DisplayObject* object) {
    if (object == nullptr) return;
    PlayerZvmCore* host = PlayerCoreOf(object->core());
    Restart(host, object, host->GetPlayerClass(zvmglue::kMovieClipClassId), 0);
}
