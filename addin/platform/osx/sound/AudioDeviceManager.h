#pragma once
// Which output device all of the add-in's sound goes to: the mixer's output and the meeting
// speakers. The choice is remembered as the device's UID in the player setting "defaultaudio",
// revalidated when devices come and go or the system default changes (one change per player
// heartbeat), and announced to script as an audioOutputChange event through the player.
//
// Threads: the heartbeat, script natives and the settings panel run on the player's thread; the
// device layer's listeners only count changes; outputs read the selection from any thread. The
// manager's lock guards the selection and the device records.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AudioDeviceManager;

// Told when the selected output device changes. A listener is registered with at most one
// manager; its registration ends with whichever goes first: a listener that goes leaves its
// manager, and a manager that goes (replaced or destroyed) lets its listeners go, telling each.
class AudioOutputListener {
public:
    AudioOutputListener() = default;
    virtual ~AudioOutputListener();
    AudioOutputListener(const AudioOutputListener&) = delete;
    AudioOutputListener& operator=(const AudioOutputListener&) = delete;
    virtual void OnAudioOutputChange(bool byDeviceChange) = 0;
    // The manager it was registered with is going; it holds the listener no more.
    virtual void OnAudioDeviceManagerGone() {}
    // Whether a manager holds it now.
    bool registered() const;

private:
    friend class AudioDeviceManager;
    AudioDeviceManager* m_manager = nullptr;  // guarded by the registrations' lock
};

// What the manager needs of a player: its "defaultaudio" setting and its script's event.
class AudioDevicePlayer {
public:
    static constexpr const char* kUserSelection = "userSelection";
    static constexpr const char* kDeviceChange = "deviceChange";
    virtual ~AudioDevicePlayer() = default;
    virtual std::string DefaultAudioSetting() = 0;
    // Every write is stored.
    virtual void StoreDefaultAudioSetting(const std::string& uid) = 0;
    // audioOutputChange with its reason, to the script's AudioDeviceManager when one listens.
    virtual void DispatchAudioOutputChange(const char* reason) = 0;
};

// The outputs a selection change closes and reopens (the mixer's device, the speakers).
class AudioOutputs {
public:
    virtual ~AudioOutputs() = default;
    virtual void CloseOutputs() = 0;
    virtual void ReopenOutputs() = 0;
};

class AudioDeviceManager {
public:
    AudioDeviceManager();
    virtual void Destroy() { delete this; }
    virtual ~AudioDeviceManager();
    AudioDeviceManager(const AudioDeviceManager&) = delete;
    AudioDeviceManager& operator=(const AudioDeviceManager&) = delete;

    virtual int32_t GetDeviceCount() = 0;
    // Copies; empty for an index outside the list.
    virtual std::optional<std::string> GetDeviceName(int32_t index) = 0;
    virtual std::optional<std::string> GetDeviceUid(int32_t index) = 0;
    virtual std::optional<std::string> GetDeviceDataSourceName(int32_t) { return std::nullopt; }
    virtual int32_t GetDefaultDeviceIndex() = 0;
    // -1 for an empty UID, an empty list or no match.
    virtual int32_t FindDevice(const std::string& uid) = 0;
    virtual void Refresh() = 0;

    // The process's manager (made at the first call on the platform's devices); tests install
    // their own (taking it; null ends the current one).
    static AudioDeviceManager* Get();
    static void Install(AudioDeviceManager* manager);

    bool supported() const { return m_supported; }
    void SyncWithPlayerSettings(AudioDevicePlayer* player);
    // The device names for script's deviceNames (synchronised and refreshed first).
    std::vector<std::string> GetDeviceNames(AudioDevicePlayer* player);
    std::vector<std::string> GetDeviceUids();
    // 0 while nothing is selected.
    int32_t GetSelectedIndex();
    std::optional<std::string> GetSelectedDeviceName();
    std::optional<std::string> GetSelectedDeviceUid();
    std::optional<std::string> GetSelectedDeviceDataSourceName();
    // After the player's "defaultaudio" was set by the user's choice.
    void HandleAudioDeviceSelection(AudioDevicePlayer* player);
    // Once per player heartbeat: one counted change handled.
    void HandleAudioDeviceChange(AudioDevicePlayer* player);
    // A listener held by another manager moves to this one.
    void AddListener(AudioOutputListener* listener);
    void RemoveListener(AudioOutputListener* listener);
    void SetOutputs(AudioOutputs* outputs) { m_outputs = outputs; }

protected:
    // A change of the device list (and of the system default) to handle at a heartbeat.
    void NoteDeviceChange(bool defaultChanged);
    // The heartbeat's look for device-list changes the platform does not report by itself.
    virtual void PollDevices() {}
    std::recursive_mutex m_lock;
    bool m_listDirty = true;

private:
    friend class AudioOutputListener;
    void ClearSelection(AudioDevicePlayer* player);
    void ReopenOutputs(AudioDevicePlayer* player);
    void CloseOutputs(AudioDevicePlayer* player);
    void Publish();
    void TellListeners(bool byDeviceChange);
    // With the registrations' lock held.
    void RemoveListenerLocked(AudioOutputListener* listener);

    bool m_supported = true;
    std::optional<std::string> m_selectedUid;
    int32_t m_selectedIndex = -1;
    bool m_needsSync = true;
    std::atomic<int32_t> m_pendingChanges{0};
    std::atomic<int32_t> m_pendingDefaultChanges{0};
    std::vector<AudioOutputListener*> m_listeners;
    AudioOutputs* m_outputs = nullptr;
};
