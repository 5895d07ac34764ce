#pragma once
// The player's queue of SDK events: the SDK's queue, which SDK threads post into, flushed by the
// player's idle step on the main thread while the script host that made it stands.

#include "core/CorePlayer/PlayerSdkEvents.h"
#include "mediasdk/sdk/KSDKEventQueue.h"

class CorePlayer;
class PlayerZvmCore;

class PlayerEventQueue final : public mediasdk::KSDKEventQueue, public PlayerSdkEvents {
public:
    explicit PlayerEventQueue(PlayerZvmCore* host) : m_host(host) {}

    // The player's queue, made (with the player's reference) on first need.
    static PlayerEventQueue* ForPlayer(CorePlayer* player, PlayerZvmCore* host);
    // The host goes: nothing is delivered from then on; what is queued is dropped.
    static void ForgetHost(CorePlayer* player);

    void FlushOnIdle() override;
    void ReleaseFromPlayer() override { release(); }

private:
    PlayerZvmCore* m_host;
};
