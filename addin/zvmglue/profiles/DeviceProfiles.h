#pragma once
// MicrophoneProfile, CameraProfile and CapabilitiesProfile: what the Microphone, Camera and
// Capabilities natives ask of the product. The player's microphone and camera profiles
// (PlayerMicrophoneProfile, PlayerCameraProfile) work on the script objects of the capture package
// above, which fills the factory's hooks; the capabilities profile answers from the player's
// capability record and touch-screen kind.

#include <cstdint>
#include <functional>

class PlayerZvmCore;
class ScriptObject;
class String;

class MicrophoneProfile {
public:
    MicrophoneProfile() = default;
    virtual ~MicrophoneProfile() = default;
    MicrophoneProfile(const MicrophoneProfile&) = delete;
    MicrophoneProfile& operator=(const MicrophoneProfile&) = delete;

    virtual bool IsSupported() = 0;
    // The device of an index (other negatives: the first) with enhanced audio off; null without
    // one. -2 gives a new object of the stage's microphone, to content that may reach the player's.
    virtual ScriptObject* GetMicrophone(int32_t index) = 0;
    // The devices' names as a script Array; null when the player has no list.
    virtual ScriptObject* GetNames() = 0;
    // The same with enhanced audio on; null, the mode left alone, unless the player allows it.
    virtual ScriptObject* GetEnhancedMicrophone(int32_t index) = 0;
};

class CameraProfile {
public:
    CameraProfile() = default;
    virtual ~CameraProfile() = default;
    CameraProfile(const CameraProfile&) = delete;
    CameraProfile& operator=(const CameraProfile&) = delete;

    virtual bool IsSupported() = 0;
    // The camera of an identifier (null: the default camera) as a new script object that hears
    // the instance's events; null without such a device.
    virtual ScriptObject* GetCamera(String* name) = 0;
    // Element i is the name of the camera whose identifier is i.
    virtual ScriptObject* GetNames() = 0;
    // Lists the cameras again, then the microphones.
    virtual void ScanHardware() = 0;
};

class CapabilitiesProfile {
public:
    static constexpr int32_t kFinger = 1;
    static constexpr int32_t kStylus = 2;

    explicit CapabilitiesProfile(PlayerZvmCore* host) : m_host(host) {}
    virtual ~CapabilitiesProfile() = default;
    virtual bool HasPrinting();
    // "finger" or "stylus" by the player's touch-screen kind, else "none".
    virtual String* GetTouchscreenType();

protected:
    // The player's touch-screen kind: its windows take no touches.
    virtual int32_t TouchscreenKind() { return 0; }
    PlayerZvmCore* m_host;
};

// Runs a profile's step in the calling content's security context: none entered without a player
// or a caller. The scope holds no collected memory and ends before any script object is made.
void InCallersContext(PlayerZvmCore* host, const std::function<void()>& step);
