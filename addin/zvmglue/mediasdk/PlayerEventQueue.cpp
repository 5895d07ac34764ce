// The player's SDK event queue and its idle-step flush.
#include "zvmglue/mediasdk/PlayerEventQueue.h"

#include "core/CorePlayer/CorePlayer.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/ScriptInterfaceAdapter.h"

PlayerEventQueue* PlayerEventQueue::ForPlayer(CorePlayer* player, PlayerZvmCore* host) {
    if (player->sdkEventQueue != nullptr) return static_cast<PlayerEventQueue*>(player->sdkEventQueue);
    auto* queue = new PlayerEventQueue(host);
    queue->addRef();
    player->sdkEventQueue = queue;
    return queue;
}

void PlayerEventQueue::ForgetHost(CorePlayer* player) {
    if (player == nullptr || player->sdkEventQueue == nullptr) return;
    auto* queue = static_cast<PlayerEventQueue*>(player->sdkEventQueue);
    queue->m_host = nullptr;
    queue->clear();
}

void PlayerEventQueue::FlushOnIdle() {
    // Each script listener runs inside a catch point of its own (KSDKScriptListener), so one
    // that throws neither stops the flush nor loses the events after it.
    if (m_host == nullptr || !m_host->initialized() || m_host->tearingDown()) return;
    // What an adapter called by the flush caught is reported once the SDK has returned.
    zvmglue::ksdk::AdapterErrorScope scope(m_host);
    flush();
}
