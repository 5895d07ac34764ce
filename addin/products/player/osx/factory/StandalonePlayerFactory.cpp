#include "products/player/osx/factory/StandalonePlayerFactory.h"

#include "core/CorePlayer.h"
#include "products/player/osx/factory/MacWindow.h"

PlatformWindow* StandalonePlayerFactory::CreateWindow(CorePlayer* player, void* first, void* second) {
    if (player == nullptr || player->gc() == nullptr) return nullptr;
    // The player stands for its window-owner value until the player core has that operation:
    // the window reaches its player through it.
    return new (player->gc(), 0) MacWindow(player, first, second);
}
