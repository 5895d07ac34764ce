#pragma once
// Stand-in: the player core's platform window and its default factory of platform objects, the
// least the standalone player's factory builds on until the player core has them. A platform
// window lives on its player's collected heap and is finalized there; the player core owns it
// through the collector. The default factory makes no window (the core has no platform window of
// its own) and, with no view built yet, nothing else.

#include "vm/memory/GCObject.h"

class CorePlayer;

class PlatformWindow : public zvm::GCFinalizedObject {
public:
    ~PlatformWindow() override = default;
};

class PlatformFactory {
public:
    virtual ~PlatformFactory() = default;
    // The player's platform window, made with the two arguments as given; none here.
    virtual PlatformWindow* CreateWindow(CorePlayer* player, void* first, void* second);
};
