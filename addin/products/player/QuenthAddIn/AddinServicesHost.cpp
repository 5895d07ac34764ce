#include "products/player/QuenthAddIn/AddinServicesHost.h"

#include "platformplayer/player/StandalonePlayer.h"
#include "products/player/QuenthAddIn/MacNetworkChangeDetector.h"
#include "products/player/QuenthAddIn/PlayerAssetCache.h"
#include "products/player/QuenthAddIn/ToastX11Window.h"
#include "vm/memory/GCThreadScope.h"

AddinServicesHost::AddinServicesHost(MainRunLoop* loop, std::string displayName)
    : m_loop(loop), m_displayName(std::move(displayName)) {}

AddinServicesHost::~AddinServicesHost() = default;

CorePlayer* AddinServicesHost::CreatePlayer(CoreGlobals& globals, zvm::GC* gc, void* /*argument*/) {
    auto* player = new StandalonePlayer(&globals, gc, m_loop);
    // Before any content runs: its signed libraries are looked up in and stored to this cache.
    auto cache = std::make_unique<PlayerAssetCache>(globals);
    player->SetAssetCache(&cache->cache());
    m_assetCaches[player] = std::move(cache);
    // The first player (the main movie's) is the one whose connections hear of network changes.
    if (m_networkChange && m_networkChange->player() == nullptr) m_networkChange->SetPlayer(player);
    return player;
}

void AddinServicesHost::DestroyPlayer(CorePlayer* player) {
    if (m_networkChange && m_networkChange->player() == player) m_networkChange->SetPlayer(nullptr);
    {
        zvm::GCThreadScope scope(player->gc());
        delete player;
    }
    // The player's teardown may still store a library; the cache ends after it.
    m_assetCaches.erase(player);
}

PlayerAssetCache* AddinServicesHost::assetCacheOf(const CorePlayer* player) const {
    const auto found = m_assetCaches.find(player);
    return found != m_assetCaches.end() ? found->second.get() : nullptr;
}

void AddinServicesHost::CreateNetworkChangeDetector() {
    m_networkChange = std::make_unique<MacNetworkChangeDetector>(m_loop);
    m_networkChange->Start();
}

void AddinServicesHost::DestroyCaptureServices() { m_networkChange.reset(); }

void AddinServicesHost::CreateToastWindow() {
    m_toasts = std::make_unique<ToastService>(m_loop, m_displayName.empty() ? nullptr : m_displayName.c_str(), nullptr);
}

void AddinServicesHost::DestroyToastWindow() { m_toasts.reset(); }
