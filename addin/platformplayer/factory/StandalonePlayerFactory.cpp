#include "platformplayer/factory/StandalonePlayerFactory.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "platformplayer/window/MacWindow.h"

PlatformWindow* StandalonePlayerFactory::CreateWindow(CorePlayer* player, void* first, void* second) {
    if (player == nullptr || player->gc() == nullptr) return nullptr;
    // The first argument is the View the window shows, the second the value the window keeps.
    return new (player->gc(), 0) MacWindow(player, static_cast<View*>(first), second);
}
