#pragma once
// Legacy Microphone objects over the player's microphones (the capture stand-in's synthetic
// device): Microphone.get(index) gives the one object of that device, Microphone.names the device
// names; a clip given the object with attachAudio plays the microphone's sound locally (through
// the microphone's loop-back speaker), shaped by the clip's sound settings, until it lets it go or
// ends.
//
// Class 2104: 200 get([index]) (undefined or -1: the default device; "stage" in any case: a new
// object of the stage's microphone, for content that may reach the player's), 201 the names accessor (202
// its setter does nothing); read-only instance accessors 100 index, 101 activityLevel, 102 name,
// 103 silenceLevel, 104 silenceTimeout, 105 rate, 106 gain, 107 useEchoSuppression, 108 muted;
// 1000 their setter, which does nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/CorePlayer/PlayerIdleClients.h"
#include "core/capture/MicrophoneInstance.h"
#include "core/sdoactions/ScriptObjectHolds.h"
#include "core/sndmix/SoundXform.h"

class ActionInterpreter;
class ActionPlayer;
class PrivacyManager;
class ScriptObject;
class ScriptThread;
struct NativeCallInfo;
struct ScriptThreadHandle;

constexpr uint32_t kNativeMicrophoneClass = 2104;
constexpr uint8_t kObjectMicrophone = 13;

void MicrophoneDispatchProc(ActionInterpreter* in, NativeCallInfo* call);

// The microphones of one legacy player: their objects and the clips playing them. Main thread
// only.
class LegacyMicrophoneHost final : public PlayerIdleClient {
public:
    // The player's host, made on first use.
    static LegacyMicrophoneHost* For(ActionPlayer* player);
    explicit LegacyMicrophoneHost(ActionPlayer* player);
    ~LegacyMicrophoneHost() override;
    LegacyMicrophoneHost(const LegacyMicrophoneHost&) = delete;
    LegacyMicrophoneHost& operator=(const LegacyMicrophoneHost&) = delete;

    MicrophoneInstanceManager& manager() { return m_manager; }
    // The object of the device, made on first use; null for no such device.
    ScriptObject* ObjectOf(ActionInterpreter* in, int32_t index);
    // A new object of a new instance of the stage's microphone (the caller checked the access).
    ScriptObject* NewStageObject(ActionInterpreter* in);
    // The device of a Microphone object, or null.
    static MicrophoneInstance* InstanceOf(ScriptObject* object);
    // The clip plays the microphone from now on (null: plays none); a microphone plays through
    // one clip, so attaching it to another moves it.
    void Attach(ScriptThread* clip, MicrophoneInstance* microphone);
    // The microphone the clip plays, or null.
    MicrophoneInstance* AttachedTo(const ScriptThread* clip) const;
    // Lets go of the loopbacks of clips that ended (PlayerIdleClient): true while one plays.
    bool Service() override;

private:
    // A clip playing a microphone through the microphone's own loop-back speaker, shaped by the
    // clip's sound settings.
    struct Loopback {
        ScriptThreadHandle* clip = nullptr;
        MicrophoneInstance* microphone = nullptr;
        SoundXform xform;
        bool applied = false;
    };
    void End(Loopback& loopback);
    // The clip's sound settings, as they are now, on the microphone's local playback.
    void FollowClip(Loopback& loopback);
    // The player's microphone decisions mark a change, which the next step tells each object.
    void RelayPrivacyDecisions();
    void SendMutedStatus(ScriptObject* object);
    ScriptObject* MakeObject(ActionInterpreter* in, MicrophoneInstance* mic);

    ActionPlayer* m_player;
    MicrophoneInstanceManager m_manager;
    // By device index: script gets the same object of a device every time, so it is held.
    std::vector<std::unique_ptr<ScriptObjectHold>> m_objects;
    // The stage's, one for each lookup, held as long as their instances.
    std::vector<std::unique_ptr<ScriptObjectHold>> m_stageObjects;
    std::vector<Loopback> m_loopbacks;
    PrivacyManager* m_relayedPrivacy = nullptr;
    bool m_privacyChanged = false;
};
