// The onSelect call of a legacy custom menu item.
#include "core/sdoactions/LegacyMenuItemAction.h"

#include <optional>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObject.h"
#include "platform/PlayerTrace.h"

LegacyMenuItemAction::LegacyMenuItemAction(CorePlayer* player, ScriptObject* item, ScriptObject* target,
                                           ScriptObject* onSelect)
    : MenuItemAction(player) {
    if (player == nullptr || item == nullptr || target == nullptr || onSelect == nullptr) ZORVEL_ASSERT_FAILED();
    if (player == nullptr || player->legacyScript == nullptr) return;
    const std::shared_ptr<ScriptObjectHolds>& holds = player->legacyScript->NativeHolds();
    m_item.Reset(item, holds);
    m_target.Reset(target, holds);
    m_onSelect.Reset(onSelect, holds);
}

bool LegacyMenuItemAction::Invoke(bool userInitiated) {
    CorePlayer* owner = player();
    ActionInterpreter* in = owner != nullptr ? owner->legacyScript : nullptr;
    ScriptObject* item = m_item.get();
    ScriptObject* self = m_target.get();
    ScriptObject* onSelect = m_onSelect.get();
    if (in == nullptr || item == nullptr || self == nullptr || onSelect == nullptr) return false;
    ActionInterpreter::OutsideRun run(in);
    ScriptAtom target = ScriptAtom::FromObjectPtr(self);
    if (self->m_clip != nullptr) {
        // The clip, or one made again at its path; none: nothing is called.
        ScriptThread* clip = in->ResolveClip(ScriptAtom::FromClip(self->m_clip));
        if (clip == nullptr) return false;
        target = in->ClipAtom(clip);
    }
    // The function receives (target, item): the first argument goes on top.
    in->PushStack(ScriptAtom::FromObjectPtr(item));
    in->PushStack(target);
    {
        std::optional<CorePlayer::UserEventScope> user;
        if (userInitiated) user.emplace(owner);
        if (owner->CallScriptFunction(nullptr, nullptr, "", 2, false, onSelect)) owner->DoActions(0);
    }
    // The call's result slot (an empty stack is reported by the pop).
    in->PopStack();
    owner->DoURLRequests(0);
    return true;
}
