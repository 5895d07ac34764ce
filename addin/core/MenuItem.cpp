// Menu item actions: the player's own commands run as a user's gesture.
#include "core/MenuItem.h"

#include <string>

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

const char* BuiltInMenuName(int32_t command) {
    static constexpr const char* kNames[kMenuCommandCount] = {"save", "zoom",   "quality",        "play",
                                                              "loop", "rewind", "forwardAndBack", "print"};
    return command >= 0 && command < kMenuCommandCount ? kNames[command] : nullptr;
}

void AppendBuiltInMenuEntry(CorePlayer* player, int32_t command, ShownContextMenu* menu) {
    const char* name = BuiltInMenuName(command);
    if (player == nullptr || player->platformMenus == nullptr || name == nullptr || menu == nullptr) return;
    std::shared_ptr<PlatformMenuItem> entry = player->platformMenus->CreateMenuItem(false);
    if (entry == nullptr) return;
    const std::string label = name;
    entry->SetLabel(std::u16string(label.begin(), label.end()));
    entry->SetEnabled(true);
    entry->SetAction(std::make_shared<BuiltInMenuAction>(player, command));
    menu->entries.push_back({entry, false});
}
