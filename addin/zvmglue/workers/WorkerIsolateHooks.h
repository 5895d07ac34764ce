#pragma once

class PlayerProfileFactory;

// What a worker's isolate reaches of the packages above it (ZorvelRuntimeIsolate::s_hooks),
// filled once for the process by InstallScriptHostHooks: the profiles package fills the factory.
struct WorkerIsolateHooks {
    // The profiles a worker's host makes its stage and devices with: a worker's stage shows in no
    // window.
    PlayerProfileFactory* (*workerProfiles)() = nullptr;
};
