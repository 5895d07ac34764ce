#pragma once

class CoreGlobals;
class CorePlayer;
namespace zvm {
class GC;
}

// The shared services the core globals start with the first player and stop with the last, and
// the player itself: they belong to the subsystems above the core, which install one host.
// Every operation is called under the globals lock, in the order of the start-up and tear-down.
class CoreServicesHost {
public:
    virtual ~CoreServicesHost() = default;

    // The player of CreatePlayerInstance; it adds itself to the globals while it lives.
    virtual CorePlayer* CreatePlayer(CoreGlobals& globals, zvm::GC* gc, void* argument) = 0;
    virtual void DestroyPlayer(CorePlayer* player) = 0;

    virtual void CreateDeferredDeleteList() {}
    virtual void CreateThreadPool() {}
    virtual void CreateCaptureManagers() {}  // camera, microphone, speaker, speaker provider
    virtual void CreateNetworkChangeDetector() {}
    virtual void CreateToastWindow() {}
    virtual void CreateAudioOutputManager() {}
    virtual void AcquireMediaSdkRoot() {}

    virtual void ReleaseGlyphCaches() {}
    virtual void DrainDeferredDeletes() {}
    virtual void DestroyCaptureServices() {}  // managers, audio output, detector, sound mixer
    virtual void FreeDeferredDeleteList() {}
    virtual void ReleaseMediaSdkRoot() {}
    virtual void DestroyThreadPool() {}
    virtual void DestroyToastWindow() {}
    virtual void StopLogFile() {}
};
