#include "products/player/QuenthAddIn/AddinServicesHost.h"

#include "products/player/osx/player/StandalonePlayer.h"
#include "vm/memory/GCThreadScope.h"

CorePlayer* AddinServicesHost::CreatePlayer(CoreGlobals& globals, zvm::GC* gc, void* /*argument*/) {
    return new StandalonePlayer(&globals, gc, m_loop);
}

void AddinServicesHost::DestroyPlayer(CorePlayer* player) {
    zvm::GCThreadScope scope(player->gc());
    delete player;
}
