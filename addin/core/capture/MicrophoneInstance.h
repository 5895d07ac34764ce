#pragma once
// A player's handle on one microphone: the streams that publish it and the events its scripts
// see. The microphone's capture thread delivers messages to it; the publishing stream's frame
// step sends them, on the player's thread, stamped on the stream's publish clock.
//
// Locks: the instance lock guards the links and their queues; it is taken after the
// microphone's instance lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/sndmix/SoundXform.h"
#include "core/video/StreamCapture.h"

class Microphone;
class Speaker;
class TCMessage;

class MicrophoneInstance final : public StreamCaptureSource {
public:
    // A link keeps at most this many undelivered messages (about eight seconds of speech); older
    // ones are dropped first.
    static constexpr size_t kMostQueued = 256;

    // `player` names the owning player in the trace only.
    MicrophoneInstance(Microphone* microphone, bool defaultRequested, const void* player = nullptr);
    ~MicrophoneInstance() override;
    MicrophoneInstance(const MicrophoneInstance&) = delete;
    MicrophoneInstance& operator=(const MicrophoneInstance&) = delete;

    Microphone* microphone() const { return m_microphone; }
    // Unique among the process's instances (never 0).
    uint32_t serial() const { return m_serial; }
    std::string name() const;
    int32_t index() const;
    // Kilohertz, as script reads it.
    int32_t rate() const;
    bool defaultRequested() const { return m_defaultRequested; }
    bool closed() const { return m_closed; }
    void Close();
    bool TakeActivityPending() { return m_activityPending.exchange(false); }
    void MarkActivityPending() { m_activityPending = true; }
    // When the microphone started or stopped hearing sound since the last call: tells the
    // listener whether it hears sound now.
    void DispatchActivity(const std::function<void(MicrophoneInstance&, bool activating)>& listener);
    // Once the instance is closed: tells the listener, once, that it is gone (while refused,
    // nothing is told, and it waits).
    void DispatchUnavailable(const std::function<void(MicrophoneInstance&)>& listener);
    // Moves the instance to another device (the default changed).
    void MoveTo(Microphone* microphone);

    // 0 without streams, 1 for one stream, 2 for more, and one more for the local playback;
    // always 0 while the player refuses the microphone (the stage's counts regardless).
    int32_t ConsumerCount();
    // The player's decision for the instance's content, set on the player's thread; a change
    // starts or stops the capture as the consumers now say.
    void SetAccessDenied(bool denied);
    // Refused by the player (never the stage's).
    bool refused() const;
    // Set while the player applies a privacy change to an instance that had consumers when it
    // began: the microphone keeps capturing for it and delivering to it, refused or not, so the
    // change takes effect at once when it is applied, not for some consumers halfway.
    void SetHoldDelivery(bool on) { m_holdDelivery = on; }
    bool holdsDelivery() const { return m_holdDelivery; }
    // Streams or the local playback still hold it, refused or not.
    bool HasUsers();
    // The script object has "sampleData" listeners: the microphone captures for them.
    void SetSampleDataListeners(bool listening);
    bool sampleDataListeners() const { return m_sampleDataListeners; }
    // Local playback: the microphone's messages also play through a speaker of the instance's.
    void SetLoopBack(bool on);
    bool loopBack();
    // A timeline's audio attachment: the microphone also plays through a speaker of the owner's,
    // each owner its own, however many attach it. The owner is only a key; its sound transform is
    // taken on the player's thread (SetLoopbackTargetXform), as the capture thread plays.
    void AddLoopbackTarget(const void* owner, uintptr_t backLink = 0);
    void RemoveLoopbackTarget(const void* owner);
    void SetLoopbackTargetXform(const void* owner, const SoundXform& xform);
    size_t loopbackTargetCount();
    // The sound transform script gave it, for its local playback.
    SoundXform soundTransform();
    void SetSoundTransform(const SoundXform& transform);
    // Capture thread: queues the message for every publishing stream (takes it).
    void Deliver(TCMessage* message, uint32_t timestamp);
    // Marks the end of the sound with an empty message.
    void SendEndOfAudio();
    // Drops every stream link (its device was taken over).
    void ClearStreams();

    void CaptureDue(NetStream* stream) override;
    void Link(NetStream* stream) override;
    void Unlink(NetStream* stream) override;
    bool IsLinkedTo(const NetStream* stream);

private:
    struct StreamLink {
        NetStream* stream = nullptr;
        std::deque<TCMessage*> queued;
        // The publish time of the first message sent and that message's own time stamp.
        bool started = false;
        int64_t startStamp = 0;
        uint32_t firstTimestamp = 0;
        ~StreamLink();
    };

    struct LoopbackTarget {
        const void* owner = nullptr;
        uintptr_t backLink = 0;
        SoundXform xform;
        std::shared_ptr<Speaker> speaker;
    };
    static TCMessage* LocalCopy(const TCMessage& message, const SoundXform& transform);
    // The capture thread's part of a delivery: `local` through the loop-back speaker and a copy
    // of `message` through each target's (takes `local`, not `message`).
    void PlayLocally(const TCMessage& message, TCMessage* local, std::shared_ptr<Speaker> loopback,
                     std::vector<LoopbackTarget> targets);
    // Under m_lock: a copy for each stream link (takes the message).
    void QueueForStreams(TCMessage* message);

    Microphone* m_microphone;
    uint32_t m_serial;
    bool m_defaultRequested;
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_activityPending{false};
    bool m_unavailableTold = false;  // the player's thread only
    std::atomic<bool> m_sampleDataListeners{false};
    std::atomic<bool> m_accessDenied{false};
    std::atomic<bool> m_holdDelivery{false};
    std::mutex m_lock;
    std::vector<std::unique_ptr<StreamLink>> m_links;  // guarded by m_lock
    SoundXform m_soundTransform;                       // guarded by m_lock
    std::shared_ptr<Speaker> m_loopback;               // guarded by m_lock
    std::vector<LoopbackTarget> m_targets;             // guarded by m_lock
    // Deliveries playing through the loop-back speaker now; the player's thread waits for none
    // before letting the speaker go, so that it is never destroyed on the capture thread.
    int32_t m_loopbackUsers = 0;  // guarded by m_lock
    std::condition_variable m_loopbackIdle;
};

// A player's microphone instances, one per device index asked for (and one for the default).
class MicrophoneInstanceManager {
public:
    MicrophoneInstanceManager();
    ~MicrophoneInstanceManager();
    MicrophoneInstanceManager(const MicrophoneInstanceManager&) = delete;
    MicrophoneInstanceManager& operator=(const MicrophoneInstanceManager&) = delete;

    // The device names after a refresh of the list.
    std::vector<std::string> Names();
    // The instance of a device index (-1: the default device); null out of range. The stage's
    // index (-2) gives a new instance of the stage's microphone at every call: the caller has
    // checked that its content may reach the player's.
    MicrophoneInstance* GetInstance(int32_t index);
    // The listed instance of that serial, or null.
    MicrophoneInstance* FindInstance(uint32_t serial);
    int32_t GetDefaultIndex();
    // Follows the device list; the device count.
    int32_t Refresh();
    // The player's settings.
    void OnSettingsChanged(int32_t gain, bool echoSuppression);
    void OnDefaultDeviceChanged();
    // Every instance ends its sound and is closed (enhanced audio switched).
    void CloseAll();
    // The player's heartbeat: each instance's change of activity, the end of a closed one, then
    // its captured samples, go to the listeners (on the caller's thread, without the manager's
    // lock); then closed instances nothing uses any more are forgotten.
    struct IdleListeners {
        std::function<void(MicrophoneInstance&, bool activating)> activity;
        std::function<void(MicrophoneInstance&)> sampleData;
        std::function<void(MicrophoneInstance&)> unavailable;
    };
    void DoIdle(const IdleListeners& listeners = {});
    // The player's privacy decision: true while microphone access is refused (none: granted).
    // Asked on the player's thread, for new instances and at each UpdateAccess.
    void SetAccessCheck(std::function<bool()> denied) { m_accessDenied = std::move(denied); }
    void UpdateAccess();
    // Around the player's handling of a changed privacy decision (statuses told, access updated):
    // on, each instance with consumers holds delivery; off, none does, and the microphones stop
    // capturing for those that no longer consume.
    void HoldDelivery(bool on);

    void SetSettings(int32_t gain, bool echoSuppression, const std::string& defaultName);
    // The player the instances belong to, for their traces.
    void SetPlayer(const void* player) { m_player = player; }

    // Every player's manager of the process.
    static void ForEach(const std::function<void(MicrophoneInstanceManager&)>& visit);

private:
    const void* m_player = nullptr;
    std::mutex m_lock;
    std::vector<std::unique_ptr<MicrophoneInstance>> m_instances;  // newest first
    std::function<bool()> m_accessDenied;
    int32_t m_deviceCount = -1;
    int32_t m_defaultIndex = -1;
    int32_t m_gain = 50;
    bool m_echoSuppression = false;
    std::string m_defaultName;
};
