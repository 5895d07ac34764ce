#pragma once
// The player core's platform objects and the factory that makes them. The platform player hands
// the core its own factory before the core creates its window (CorePlayer::SetPlatformFactory);
// the core owns it. A platform window lives on its player's collected heap and is finalized
// there; the core owns it through the collector. The core's default factory makes no window (the
// core has no platform window of its own) and, with no view built yet, nothing else.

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
    virtual PlatformWindow* CreateWindow(CorePlayer* /*player*/, void* /*first*/, void* /*second*/) { return nullptr; }
};
