#include "core/video/nativeloader/NativeMediaEngine.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/video/nativeloader/NativeLoaderManager.h"
#include "core/video/nativeloader/PlayerMediaHost.h"
#include "mediasdk/net/NetworkSession.h"

NativeMediaEngine::NativeMediaEngine(CorePlayer* player) : m_host(std::make_unique<PlayerMediaHost>()) {
    // The process's default session stands first, so that the player's is never taken for it.
    mediasdk::NetworkSession* fallback = mediasdk::NetworkSession::acquire(false, nullptr);
    m_session = mediasdk::NetworkSession::acquire(true, m_host.get());
    m_session->setOwner(m_host.get());
    if (fallback != nullptr) fallback->release();
    // The bridge holds its own reference on the session.
    m_nativeLoader = std::make_unique<NativeLoaderManager>(mediasdk::NetworkSession::acquire(false, m_host.get()));
    m_nativeLoader->Register(player);
    m_nativeLoader->SetPolicyFileManager(player->PolicyFiles());
}

NativeMediaEngine::~NativeMediaEngine() {
    m_host->PlayerGone();
    m_nativeLoader.reset();
    // SDK objects may keep the session past the player: it forgets the host, which stays for
    // readers that took its address a moment before.
    m_session->setOwner(nullptr);
    m_session->release();
    PlayerMediaHost::Retire(std::move(m_host));
}

mediasdk::SessionOwner* NativeMediaEngine::mediaHost() { return m_host.get(); }

void InstallMediaEngine() {
    CorePlayer::s_hooks.makeMediaEngine = [](CorePlayer* player) -> std::unique_ptr<PlayerMediaEngine> {
        return std::make_unique<NativeMediaEngine>(player);
    };
}
