#pragma once
// The process's microphones by device index, over the platform's device list (a subclass gives
// the count, the names, the default and the providers). Microphones are made on first use and
// kept until a device refresh lets them go or the manager ends.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/sndmix/SoundMixHost.h"

class CoreSoundMix;
class Microphone;
class MicrophoneProvider;

class MicrophoneManager {
public:
    MicrophoneManager() = default;
    virtual void Destroy() { delete this; }
    virtual ~MicrophoneManager();
    MicrophoneManager(const MicrophoneManager&) = delete;
    MicrophoneManager& operator=(const MicrophoneManager&) = delete;

    virtual int32_t GetDefaultIndex() = 0;
    // False when the index names no device.
    virtual bool GetDeviceName(int32_t index, std::string* name) = 0;
    virtual int32_t GetDeviceCount() = 0;
    // Whether a device came or went since the last call (false where the platform cannot tell).
    virtual bool TakeDevicesChanged() { return false; }
    // The provider a microphone captures through while it is open.
    virtual MicrophoneProvider* CreateProvider(Microphone* microphone) = 0;

    Microphone* FindMicrophone(int32_t index);
    // The microphone of a device index, made with the gain and echo setting when new.
    Microphone* GetMicrophone(int32_t index, int32_t gain, bool echoSuppression);
    // Follows the device list: microphones keep their objects by name with new indices; those
    // whose device went are handed back in `released` (the caller keeps what is still used,
    // through Append at index -1, and deletes the rest).
    void Refresh(int32_t gain, bool echoSuppression, std::vector<Microphone*>* released);
    void Append(Microphone* microphone);

    // The stage's microphone (the players' mixed output), made at the first request with
    // `create`; null before.
    Microphone* GetStageMicrophone(bool create);
    // One mixed buffer of the process's mixer (its render thread, the sound lock held), in the
    // mixer's format: to the stage's microphone when there is one.
    void AppendStageAudio(const uint8_t* data, int32_t bytes, uint32_t format);
    // While the stage's microphone captures, the mixer's output hook hands it every buffer.
    void TapMixer(bool on);

    // The process's manager: the one installed, else the platform's (made at the first call).
    static MicrophoneManager* Get();
    // Tests and the player's maker put theirs in place (taking it); null ends the current one.
    static void Install(MicrophoneManager* manager);

private:
    class StageTap final : public SoundOutputTap {
    public:
        explicit StageTap(MicrophoneManager* manager) : m_manager(manager) {}
        void OnSoundOutput(const uint8_t* data, int bytes, uint32_t format) override {
            m_manager->AppendStageAudio(data, bytes, format);
        }

    private:
        MicrophoneManager* m_manager;
    };

    std::mutex m_listLock;
    std::vector<Microphone*> m_microphones;  // newest first; guarded by m_listLock
    bool m_enumerated = false;
    Microphone* m_stage = nullptr;  // guarded by m_listLock
    StageTap m_stageTap{this};
    // The mixer the tap is on (the stage microphone's capture thread only).
    CoreSoundMix* m_tappedMix = nullptr;
};
