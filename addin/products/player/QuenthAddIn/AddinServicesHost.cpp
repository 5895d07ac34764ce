#include "products/player/QuenthAddIn/AddinServicesHost.h"

#include "platformplayer/player/StandalonePlayer.h"
#include "products/player/QuenthAddIn/MacNetworkChangeDetector.h"
#include "products/player/QuenthAddIn/ToastX11Window.h"
#include "vm/memory/GCThreadScope.h"

AddinServicesHost::AddinServicesHost(MainRunLoop* loop, std::string displayName)
    : m_loop(loop), m_displayName(std::move(displayName)) {}

AddinServicesHost::~AddinServicesHost() = default;

CorePlayer* AddinServicesHost::CreatePlayer(CoreGlobals& globals, zvm::GC* gc, void* /*argument*/) {
    CorePlayer* player = new StandalonePlayer(&globals, gc, m_loop);
    // The first player (the main movie's) is the one whose connections hear of network changes.
    if (m_networkChange && m_networkChange->player() == nullptr) m_networkChange->SetPlayer(player);
    return player;
}

void AddinServicesHost::DestroyPlayer(CorePlayer* player) {
    if (m_networkChange && m_networkChange->player() == player) m_networkChange->SetPlayer(nullptr);
    zvm::GCThreadScope scope(player->gc());
    delete player;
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
