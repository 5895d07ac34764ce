#pragma once
// The standalone player's factory of platform objects: it makes the player's window, a
// MacWindow on the player's collected heap; every other platform object is the player core's
// default factory's. The standalone player makes one for itself and hands it to the player core
// before the core creates its window; it goes with the player.

#include "core/PlatformFactory.h"

class StandalonePlayerFactory : public PlatformFactory {
public:
    ~StandalonePlayerFactory() override = default;
    // A finalized MacWindow on the player's heap, owned by the player core through the collector;
    // none for a player without a heap.
    PlatformWindow* CreateWindow(CorePlayer* player, void* first, void* second) override;
};
