#pragma once
// Makes the profiles of a script host's product-specific members. The player's factory gives its
// stages the player's profile; the platform's (PlatformProfileFactory), for hosts without a
// player window, the platform's.

#include <memory>

class CameraClass;
class CameraProfile;
class CapabilitiesProfile;
class EventDispatcherObject;
class MicrophoneClass;
class MicrophoneProfile;
class PlayerZvmCore;
class StageProfile;
class WorkerDomainObject;
class WorkerFactory;

class PlayerProfileFactory {
public:
    virtual ~PlayerProfileFactory() = default;
    // The profile of a Stage (the stage's display list is read through its dispatcher).
    virtual std::unique_ptr<StageProfile> CreateStageProfile(EventDispatcherObject* stage);
    // The worker object of a WorkerDomain (none: the class's owner-less one).
    virtual std::unique_ptr<WorkerFactory> CreateWorkerDomainProfile(WorkerDomainObject* owner);
    // The capture devices' profiles live with their script classes; the capabilities' for a call.
    virtual std::unique_ptr<MicrophoneProfile> CreateMicrophoneProfile(MicrophoneClass* owner);
    virtual std::unique_ptr<CameraProfile> CreateCameraProfile(CameraClass* owner);
    virtual std::unique_ptr<CapabilitiesProfile> CreateCapabilitiesProfile(PlayerZvmCore* host);
    // The process's factories (neither holds state).
    static PlayerProfileFactory* Player();
    static PlayerProfileFactory* Platform();
    // The factory set on the host, else the player's.
    static PlayerProfileFactory* For(PlayerZvmCore* host);
};

class PlatformProfileFactory final : public PlayerProfileFactory {
public:
    std::unique_ptr<StageProfile> CreateStageProfile(EventDispatcherObject* stage) override;
};
