// The clip-event mask of a legacy object: which events its display object takes script handlers
// for.
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

// The events of clips alone (load, enter frame, unload, the mouse's move, down and up, data,
// initialize and construct) are cut from others; buttons keep the keys, the rest lose them too.
constexpr uint32_t kButtonEvents = 0xFFFBFCC0;
constexpr uint32_t kOtherDisplayEvents = 0xFFFBFC00;
// Content of these versions knew no handlers in variables: only clip actions.
constexpr int32_t kLastVersionWithoutHandlers = 5;

}  // namespace

uint32_t ScriptObject::ComputeClipEventMask(const ClipEventShown* shown, ActionInterpreter* in) const {
    if (shown != nullptr && shown->movieVersion <= kLastVersionWithoutHandlers) return 0;
    uint32_t mask = 0;
    const ScriptObject* o = this;
    for (int32_t level = 0; o != nullptr && level < ActionInterpreter::kMaxProtoLinks; ++level, o = o->CachedProto())
        mask |= o->m_clipEventMask;
    if (in != nullptr) in->EndProtoWalk(o);
    if (shown == nullptr || shown->kind == ClipEventShown::kClipKind || shown->kind == ClipEventShown::kMovieKind ||
        shown->kind == ClipEventShown::kLoadedMovieKind)
        return mask;
    return mask & (shown->kind == ClipEventShown::kButtonKind ? kButtonEvents : kOtherDisplayEvents);
}
