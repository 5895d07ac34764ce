// Menu item actions: the player's own commands run as a user's gesture.
#include "core/MenuItem.h"

#include "core/CorePlayer.h"
#include "platform/PlayerTrace.h"

BuiltInMenuAction::BuiltInMenuAction(CorePlayer* player, int32_t command) : MenuItemAction(player), m_command(command) {
    if (player == nullptr) ZORVEL_ASSERT_FAILED();
}

bool BuiltInMenuAction::Invoke(bool userInitiated) {
    CorePlayer* owner = player();
    if (owner == nullptr) return false;
    std::optional<CorePlayer::UserEventScope> user;
    if (userInitiated) user.emplace(owner);
    owner->DoMenuCommand(m_command);
    return true;
}
