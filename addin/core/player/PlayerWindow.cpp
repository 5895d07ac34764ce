#include "core/player/PlayerWindow.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerEntryGuard.h"
#include "core/sobject/DisplayList.h"

void PlayerWindow::SetActive(bool active) {
    if (m_player == nullptr) return;
    PlayerEntryGuard::Run(m_player, [this, active] {
        OnActivate(active);
        if (active || m_display == nullptr) return;
        m_display->RememberTabPosition();
        if (m_player->GetCurrentDwzVersion() > kKeepsFocusUpToVersion)
            m_display->SetFocusObject(nullptr, DisplayList::kFocusDeactivate, true, DisplayList::kFocusDeactivate);
    });
}
