#pragma once
// The add-in's services host of the core globals: the player CreatePlayerInstance makes is a
// StandalonePlayer on the program's main run loop.
#include "core/CoreServicesHost.h"

class MainRunLoop;

class AddinServicesHost final : public CoreServicesHost {
public:
    explicit AddinServicesHost(MainRunLoop* loop) : m_loop(loop) {}
    CorePlayer* CreatePlayer(CoreGlobals& globals, zvm::GC* gc, void* argument) override;
    void DestroyPlayer(CorePlayer* player) override;

private:
    MainRunLoop* m_loop;
};
