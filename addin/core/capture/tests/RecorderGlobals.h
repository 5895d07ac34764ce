#pragma once

#include <memory>

#include "core/PlayerHost/CoreGlobals.h"

// The process's globals of a test: only what capture devices read of the offline recorder.
class RecorderGlobals final : public CoreGlobals {
public:
    RecorderGlobals() { SetInstance(this); }
    ~RecorderGlobals() override { SetInstance(nullptr); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};
