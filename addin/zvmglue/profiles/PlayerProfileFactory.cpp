// The player's and the platform's profile factories.
#include "zvmglue/profiles/PlayerProfileFactory.h"

#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/profiles/DeviceProfiles.h"
#include "zvmglue/profiles/StageProfile.h"
#include "zvmglue/profiles/WorkerDomainGlue.h"
#include "zvmglue/workers/WorkerFactory.h"
#include "zvmglue/workers/ZorvelRuntimeIsolate.h"

std::unique_ptr<StageProfile> PlayerProfileFactory::CreateStageProfile(EventDispatcherObject* stage) {
    return std::make_unique<StageProfile>(stage);
}

std::unique_ptr<StageProfile> PlatformProfileFactory::CreateStageProfile(EventDispatcherObject* stage) {
    return std::make_unique<PlatformStageProfile>(stage);
}

std::unique_ptr<WorkerFactory> PlayerProfileFactory::CreateWorkerDomainProfile(WorkerDomainObject* owner) {
    return std::make_unique<WorkerFactory>(owner);
}

std::unique_ptr<MicrophoneProfile> PlayerProfileFactory::CreateMicrophoneProfile(MicrophoneClass* owner) {
    return std::make_unique<MicrophoneProfile>(owner);
}

std::unique_ptr<CameraProfile> PlayerProfileFactory::CreateCameraProfile(CameraClass* owner) {
    return std::make_unique<CameraProfile>(owner);
}

std::unique_ptr<CapabilitiesProfile> PlayerProfileFactory::CreateCapabilitiesProfile(PlayerZvmCore* host) {
    return std::make_unique<CapabilitiesProfile>(host);
}

PlayerProfileFactory* PlayerProfileFactory::For(PlayerZvmCore* host) {
    PlayerProfileFactory* factory = host != nullptr ? host->profileFactory() : nullptr;
    return factory != nullptr ? factory : Player();
}

PlayerProfileFactory* PlayerProfileFactory::Player() {
    static PlayerProfileFactory factory;
    return &factory;
}

PlayerProfileFactory* PlayerProfileFactory::Platform() {
    static PlatformProfileFactory factory;
    return &factory;
}

void InstallWorkerProfiles() { ZorvelRuntimeIsolate::s_hooks.workerProfiles = &PlayerProfileFactory::Platform; }
