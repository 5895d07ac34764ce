#include "core/CorePlayer/NetworkChangeDetector.h"

#include "core/CorePlayer/CorePlayer.h"

void NetworkChangeDetector::OnNetworkChange() {
    if (m_player != nullptr) m_player->OnNetworkChange();
}
