#include "core/CorePlayer/NetworkChangeDetector.h"

#include "core/CorePlayer/CorePlayer.h"

void NetworkChangeDetector::OnNetworkChange() {
    if (m_player != nullptr && CorePlayer::s_hooks.networkChanged != nullptr)
        CorePlayer::s_hooks.networkChanged(m_player);
}
