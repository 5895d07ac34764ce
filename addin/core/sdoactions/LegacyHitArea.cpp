// The clip a legacy clip's "hitArea" member names: the mouse hit test tries it in its own place
// for the clip.
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/ScriptObject.h"
#include "core/sdoactions/ScriptObjectHandle.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"

SObject* ActionPlayer::LegacyHitArea(SObject* clip) {
    if (!IsLegacyClip(clip)) return nullptr;
    ActionInterpreter::OutsideRun run(&m_interpreter);
    const ScriptAtom value = m_interpreter.GetMember(m_interpreter.ClipAtom(clip->m_thread), "hitArea");
    ScriptThread* area = nullptr;
    if (value.IsClip())
        area = m_interpreter.ResolveClip(value);
    else if (value.IsObject() && value.GetObject()->m_clip != nullptr)
        area = value.GetObject()->m_clip->Live();
    return area != nullptr ? area->RootObject() : nullptr;
}
