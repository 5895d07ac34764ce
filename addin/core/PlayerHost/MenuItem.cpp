// Menu item actions: the player's own commands run as a user's gesture.
#include "core/PlayerHost/MenuItem.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/UTFConversion.h"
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

namespace {

// A switch's entries: each command with the id of its interface text.
struct BuiltInEntry {
    int32_t command;
    int32_t textId;
};
constexpr int32_t kMaxEntriesPerSwitch = 4;
struct SwitchEntries {
    int32_t count;
    BuiltInEntry entries[kMaxEntriesPerSwitch];
};
// Indexed by switch; text ids of the player's string table ("Zoom In" is 4000).
constexpr SwitchEntries kSwitchEntries[kMenuCommandCount] = {
    {0, {}},
    {4, {{kMenuZoomIn, 4000}, {kMenuZoomOut, 4001}, {kMenuActualSize, 4002}, {kMenuShowAll, 4003}}},
    {3, {{kMenuQualityLow, 4006}, {kMenuQualityMedium, 4007}, {kMenuQualityHigh, 4008}}},
    {1, {{kMenuPlay, 4009}}},
    {1, {{kMenuLoop, 4010}}},
    {1, {{kMenuRewind, 4011}}},
    {2, {{kMenuForward, 4012}, {kMenuBack, 4013}}},
    {1, {{kMenuPrint, 4015}}},
};

std::u16string LabelText(CorePlayer* player, int32_t textId) {
    const char* text = player->GetLocalizedString(textId);
    if (text == nullptr) return {};
    const int length = static_cast<int>(std::strlen(text));
    const int units = ConvertUTF8ToUTF16(text, length, nullptr, 0);
    if (units <= 0) return {};
    std::u16string label(static_cast<size_t>(units), u'\0');
    const int written = ConvertUTF8ToUTF16(text, length, label.data(), units);
    label.resize(static_cast<size_t>(written > 0 ? std::min(written, units) : 0));
    return label;
}

}  // namespace

void AppendBuiltInMenuEntry(CorePlayer* player, int32_t command, ShownContextMenu* menu) {
    if (player == nullptr || player->platformMenus == nullptr || BuiltInMenuName(command) == nullptr || menu == nullptr)
        return;
    const SwitchEntries& entries = kSwitchEntries[command];
    for (int32_t i = 0; i < entries.count; ++i) {
        std::shared_ptr<PlatformMenuItem> entry = player->platformMenus->CreateMenuItem(false);
        if (entry == nullptr) return;
        entry->SetLabel(LabelText(player, entries.entries[i].textId));
        entry->SetEnabled(true);
        entry->SetAction(std::make_shared<BuiltInMenuAction>(player, entries.entries[i].command));
        menu->entries.push_back({entry, false});
    }
}
