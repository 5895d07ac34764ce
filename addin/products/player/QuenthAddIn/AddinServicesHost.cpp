#include "products/player/QuenthAddIn/AddinServicesHost.h"

#include "platformplayer/player/StandalonePlayer.h"
#include "products/player/QuenthAddIn/ToastX11Window.h"
#include "vm/memory/GCThreadScope.h"

AddinServicesHost::AddinServicesHost(MainRunLoop* loop, std::string displayName)
    : m_loop(loop), m_displayName(std::move(displayName)) {}

AddinServicesHost::~AddinServicesHost() = default;

CorePlayer* AddinServicesHost::CreatePlayer(CoreGlobals& globals, zvm::GC* gc, void* /*argument*/) {
    return new StandalonePlayer(&globals, gc, m_loop);
}

void AddinServicesHost::DestroyPlayer(CorePlayer* player) {
    zvm::GCThreadScope scope(player->gc());
    delete player;
}

void AddinServicesHost::CreateToastWindow() {
    m_toasts = std::make_unique<ToastService>(m_loop, m_displayName.empty() ? nullptr : m_displayName.c_str(), nullptr);
}

void AddinServicesHost::DestroyToastWindow() { m_toasts.reset(); }
