#pragma once
// Process globals for tests that need only their state (settings, notes left for the players):
// the instance while they live, no platform and no file system.

#include <memory>

#include "core/PlayerHost/CoreGlobals.h"

class InstanceGlobals : public CoreGlobals {
public:
    InstanceGlobals() { SetInstance(this); }
    ~InstanceGlobals() override { SetInstance(nullptr); }
    InstanceGlobals(const InstanceGlobals&) = delete;
    InstanceGlobals& operator=(const InstanceGlobals&) = delete;

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};
