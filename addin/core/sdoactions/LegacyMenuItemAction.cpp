// The onSelect call of a legacy custom menu item.
#include "core/sdoactions/LegacyMenuItemAction.h"

#include <optional>

#include "core/CorePlayer.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObject.h"
#include "platform/PlayerTrace.h"

LegacyMenuItemAction::LegacyMenuItemAction(CorePlayer* player, ScriptObject* item, ScriptObject* target,
                                           ScriptObject* onSelect)
    : MenuItemAction(player), m_item(item), m_target(target), m_onSelect(onSelect) {
    if (player == nullptr || item == nullptr || target == nullptr || onSelect == nullptr) ZORVEL_ASSERT_FAILED();
}

bool LegacyMenuItemAction::Invoke(bool userInitiated) {
    CorePlayer* owner = player();
    ActionInterpreter* in = owner != nullptr ? owner->legacyScript : nullptr;
    if (in == nullptr || m_item == nullptr || m_target == nullptr || m_onSelect == nullptr) return false;
    ActionInterpreter::OutsideRun run(in);
    ScriptAtom target = ScriptAtom::FromObjectPtr(m_target);
    if (m_target->m_clip != nullptr) {
        // The clip, or one made again at its path; none: nothing is called.
        ScriptThread* clip = in->ResolveClip(ScriptAtom::FromClip(m_target->m_clip));
        if (clip == nullptr) return false;
        target = in->ClipAtom(clip);
    }
    // The function receives (target, item): the first argument goes on top.
    in->PushStack(ScriptAtom::FromObjectPtr(m_item));
    in->PushStack(target);
    {
        std::optional<CorePlayer::UserEventScope> user;
        if (userInitiated) user.emplace(owner);
        if (owner->CallScriptFunction(nullptr, nullptr, "", 2, false, m_onSelect)) owner->DoActions(0);
    }
    // The call's result slot (an empty stack is reported by the pop).
    in->PopStack();
    owner->DoURLRequests(0);
    return true;
}
