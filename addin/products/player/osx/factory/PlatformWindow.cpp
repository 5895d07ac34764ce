#include "products/player/osx/factory/PlatformWindow.h"

PlatformWindow* PlatformFactory::CreateWindow(CorePlayer* player, void* first, void* second) {
    (void)player;
    (void)first;
    (void)second;
    return nullptr;
}
