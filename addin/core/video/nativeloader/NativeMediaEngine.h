#pragma once
// The media engine a player makes on first use (CorePlayer::GetMediaEngine): its media host, a
// network session of its own marked by that host, and the native loading bridge on that session,
// registered with the player's idle clients and its policy files.

#include <memory>

#include "core/CorePlayer/PlayerMediaEngine.h"

class CorePlayer;
class NativeLoaderManager;
class PlayerMediaHost;

class NativeMediaEngine final : public PlayerMediaEngine {
public:
    explicit NativeMediaEngine(CorePlayer* player);
    ~NativeMediaEngine() override;
    NativeMediaEngine(const NativeMediaEngine&) = delete;
    NativeMediaEngine& operator=(const NativeMediaEngine&) = delete;

    mediasdk::NetworkSession* session() const override { return m_session; }
    mediasdk::SessionOwner* mediaHost() override;
    // The player's native loader (the bridge).
    NativeLoaderManager* nativeLoader() const { return m_nativeLoader.get(); }

private:
    std::unique_ptr<PlayerMediaHost> m_host;
    mediasdk::NetworkSession* m_session = nullptr;
    std::unique_ptr<NativeLoaderManager> m_nativeLoader;
};

// Fills CorePlayer::s_hooks.makeMediaEngine.
void InstallMediaEngine();
