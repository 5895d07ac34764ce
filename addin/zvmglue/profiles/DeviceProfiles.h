#pragma once
// MicrophoneProfile, CameraProfile and CapabilitiesProfile: what the Microphone, Camera and
// Capabilities natives ask of the product. The player's profiles find the player's capture
// instances (core/capture) in the calling content's name and bind script objects to them; the
// capabilities profile answers from the player's capability record and touch-screen kind.

#include <cstdint>

class CameraClass;
class MicrophoneClass;
class PlayerZvmCore;
class ScriptObject;
class String;

class MicrophoneProfile {
public:
    explicit MicrophoneProfile(MicrophoneClass* owner);
    virtual ~MicrophoneProfile() = default;
    MicrophoneProfile(const MicrophoneProfile&) = delete;
    MicrophoneProfile& operator=(const MicrophoneProfile&) = delete;

    virtual bool IsSupported();
    // The device of an index (other negatives: the first) with enhanced audio off; null without
    // one. -2 gives a new object of the stage's microphone, to content that may reach the player's.
    virtual ScriptObject* GetMicrophone(int32_t index);
    // The devices' names as a script Array; null when the player has no list.
    virtual ScriptObject* GetNames();
    // The same with enhanced audio on; null, the mode left alone, unless the player allows it.
    virtual ScriptObject* GetEnhancedMicrophone(int32_t index);

protected:
    ScriptObject* Acquire(int32_t index, bool enhanced);
    PlayerZvmCore* host() const;

private:
    MicrophoneClass* m_owner;
};

class CameraProfile {
public:
    explicit CameraProfile(CameraClass* owner);
    virtual ~CameraProfile() = default;
    CameraProfile(const CameraProfile&) = delete;
    CameraProfile& operator=(const CameraProfile&) = delete;

    virtual bool IsSupported();
    // The camera of an identifier (null: the default camera) as a new script object that hears
    // the instance's events; null without such a device.
    virtual ScriptObject* GetCamera(String* name);
    // Element i is the name of the camera whose identifier is i.
    virtual ScriptObject* GetNames();
    // Lists the cameras again, then the microphones.
    void ScanHardware();

protected:
    PlayerZvmCore* host() const;

private:
    CameraClass* m_owner;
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
