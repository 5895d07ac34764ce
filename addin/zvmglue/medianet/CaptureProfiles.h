#pragma once
// The player's microphone and camera profiles: they find the player's capture instances
// (core/capture) in the calling content's name and bind the Microphone and Camera script objects
// to them. The profile factory makes them through its hooks (InstallCaptureProfiles).

#include <cstdint>

#include "zvmglue/profiles/DeviceProfiles.h"

class CameraClass;
class MicrophoneClass;

class PlayerMicrophoneProfile final : public MicrophoneProfile {
public:
    explicit PlayerMicrophoneProfile(MicrophoneClass* owner) : m_owner(owner) {}

    bool IsSupported() override;
    ScriptObject* GetMicrophone(int32_t index) override;
    ScriptObject* GetNames() override;
    ScriptObject* GetEnhancedMicrophone(int32_t index) override;

private:
    ScriptObject* Acquire(int32_t index, bool enhanced);
    PlayerZvmCore* host() const;

    MicrophoneClass* m_owner;
};

class PlayerCameraProfile final : public CameraProfile {
public:
    explicit PlayerCameraProfile(CameraClass* owner) : m_owner(owner) {}

    bool IsSupported() override;
    ScriptObject* GetCamera(String* name) override;
    ScriptObject* GetNames() override;
    void ScanHardware() override;

private:
    PlayerZvmCore* host() const;

    CameraClass* m_owner;
};
