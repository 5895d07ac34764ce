#include "platform/osx/sound/AudioDeviceManager.h"

#include <algorithm>
#include <utility>

#include "core/PlayerHost/CoreGlobals.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/sound/MacAudioDeviceManager.h"

namespace {

std::mutex g_processLock;
AudioDeviceManager* g_process = nullptr;  // guarded by g_processLock
// Which manager holds which listener. Taken before a manager's own lock.
std::mutex g_registrationLock;

}  // namespace

AudioDeviceManager* AudioDeviceManager::Get() {
    std::lock_guard<std::mutex> hold(g_processLock);
    if (g_process == nullptr) g_process = new MacAudioDeviceManager();
    return g_process;
}

void AudioDeviceManager::Install(AudioDeviceManager* manager) {
    AudioDeviceManager* previous;
    {
        std::lock_guard<std::mutex> hold(g_processLock);
        previous = std::exchange(g_process, manager);
    }
    if (previous != nullptr && previous != manager) previous->Destroy();
}

AudioDeviceManager::AudioDeviceManager() { m_listeners.reserve(8); }

AudioDeviceManager::~AudioDeviceManager() {
    m_supported = false;
    std::vector<AudioOutputListener*> gone;
    {
        std::lock_guard<std::mutex> registrations(g_registrationLock);
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (AudioOutputListener* listener : m_listeners) listener->m_manager = nullptr;
        gone.swap(m_listeners);
    }
    // Told with no lock held: a listener may register again with the process's next manager.
    for (AudioOutputListener* listener : gone) listener->OnAudioDeviceManagerGone();
}

AudioOutputListener::~AudioOutputListener() {
    std::lock_guard<std::mutex> registrations(g_registrationLock);
    if (m_manager != nullptr) m_manager->RemoveListenerLocked(this);
}

bool AudioOutputListener::registered() const {
    std::lock_guard<std::mutex> registrations(g_registrationLock);
    return m_manager != nullptr;
}

void AudioDeviceManager::NoteDeviceChange(bool defaultChanged) {
    ++m_pendingChanges;
    if (defaultChanged) ++m_pendingDefaultChanges;
    // A device came or went: the players tell their content.
    if (CoreGlobals* globals = CoreGlobals::Instance()) globals->NoteHardwareChange();
}

void AudioDeviceManager::Publish() {
    // What the mixer's output opens on.
    MacAudioDeviceManager::SelectOutputDevice(m_selectedUid.value_or(""));
}

void AudioDeviceManager::SyncWithPlayerSettings(AudioDevicePlayer* player) {
    if (!m_needsSync || player == nullptr) return;
    Refresh();
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (GetDeviceCount() == 0) return;
    m_needsSync = false;
    const int32_t defaultIndex = GetDefaultDeviceIndex();
    std::optional<std::string> uid = GetDeviceUid(defaultIndex);
    ZORVEL_ASSERT(defaultIndex >= 0 && uid);
    ZORVEL_ASSERT(!m_selectedUid);
    m_selectedUid = uid;
    m_selectedIndex = uid ? FindDevice(*uid) : -1;
    ZORVEL_ASSERT(!uid || m_selectedIndex >= 0);
    player->StoreDefaultAudioSetting(m_selectedUid.value_or(""));
    Publish();
}

std::vector<std::string> AudioDeviceManager::GetDeviceNames(AudioDevicePlayer* player) {
    std::vector<std::string> names;
    if (!m_supported) return names;
    SyncWithPlayerSettings(player);
    Refresh();
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const int32_t count = GetDeviceCount();
    for (int32_t i = 0; i < count; ++i) names.push_back(GetDeviceName(i).value_or(""));
    return names;
}

std::vector<std::string> AudioDeviceManager::GetDeviceUids() {
    std::vector<std::string> uids;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const int32_t count = GetDeviceCount();
    for (int32_t i = 0; i < count; ++i) uids.push_back(GetDeviceUid(i).value_or(""));
    return uids;
}

int32_t AudioDeviceManager::GetSelectedIndex() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_selectedUid) return 0;
    ZORVEL_ASSERT(m_selectedIndex >= 0);
    return m_selectedIndex;
}

std::optional<std::string> AudioDeviceManager::GetSelectedDeviceName() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return GetDeviceName(m_selectedIndex);
}
std::optional<std::string> AudioDeviceManager::GetSelectedDeviceUid() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return GetDeviceUid(m_selectedIndex);
}
std::optional<std::string> AudioDeviceManager::GetSelectedDeviceDataSourceName() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return GetDeviceDataSourceName(m_selectedIndex);
}

void AudioDeviceManager::ClearSelection(AudioDevicePlayer* player) {
    m_selectedUid.reset();
    m_selectedIndex = -1;
    player->StoreDefaultAudioSetting("");
    Publish();
    CloseOutputs(player);
}

void AudioDeviceManager::TellListeners(bool byDeviceChange) {
    std::vector<AudioOutputListener*> listeners;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        listeners = m_listeners;
    }
    for (AudioOutputListener* listener : listeners) listener->OnAudioOutputChange(byDeviceChange);
}

void AudioDeviceManager::HandleAudioDeviceSelection(AudioDevicePlayer* player) {
    if (player == nullptr || !m_supported) return;
    bool changed = false;
    std::string chosen;
    int32_t chosenIndex = -1;
    {
        m_listDirty = true;
        Refresh();
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (GetDeviceCount() == 0) {
            ClearSelection(player);
            return;
        }
        const std::string defaultUid = GetDeviceUid(GetDefaultDeviceIndex()).value_or("");
        std::string wanted = player->DefaultAudioSetting();
        PlayerTrace("HandleAudioDeviceSelection: user selected device: %s\n", wanted.c_str());
        if (FindDevice(wanted) < 0) {
            PlayerTrace("HandleAudioDeviceSelection: selected device (%s) not available, use system default device "
                        "(%s) instead.\n",
                        wanted.c_str(), defaultUid.c_str());
            wanted = defaultUid;
        }
        PlayerTrace("HandleAudioDeviceSelection: current cached device: %s\n",
                    m_selectedUid ? m_selectedUid->c_str() : "<null>");
        changed = !m_selectedUid || *m_selectedUid != wanted;
        m_selectedUid = wanted;
        m_selectedIndex = FindDevice(wanted);
        player->StoreDefaultAudioSetting(wanted);
        Publish();
        chosen = wanted;
        chosenIndex = m_selectedIndex;
    }
    if (!changed) return;
    TellListeners(false);
    player->DispatchAudioOutputChange(AudioDevicePlayer::kUserSelection);
    PlayerTrace("HandleAudioDeviceSelection: switch to device: %s (index=%d)\n", chosen.c_str(), chosenIndex);
    ReopenOutputs(player);
}

void AudioDeviceManager::HandleAudioDeviceChange(AudioDevicePlayer* player) {
    if (!m_supported || player == nullptr) return;
    PollDevices();
    if (m_pendingChanges <= 0) return;
    --m_pendingChanges;
    std::optional<std::string> cached;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        cached = m_selectedUid;
    }
    PlayerTrace("HandleAudioDeviceChange: current cached device: %s\n", cached ? cached->c_str() : "null");
    if (!cached) {
        PlayerTrace("HandleAudioDeviceChange: device cache is empty, sync with player settings\n");
        if (m_needsSync) {
            SyncWithPlayerSettings(player);
        } else {
            // Devices came back after the list was empty: the stored choice, else the default.
            HandleAudioDeviceSelection(player);
        }
        return;
    }
    m_listDirty = true;
    Refresh();
    player->DispatchAudioOutputChange(AudioDevicePlayer::kDeviceChange);
    bool moved = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (GetDeviceCount() == 0) {
            PlayerTrace("HandleAudioDeviceChange: No audio device is attached to this system!\n");
            ClearSelection(player);
            return;
        }
        m_selectedIndex = FindDevice(*m_selectedUid);
        PlayerTrace("HandleAudioDeviceChange: current cached device index: %d\n", m_selectedIndex);
        if (m_selectedIndex < 0 || m_pendingDefaultChanges != 0) {
            if (m_pendingDefaultChanges > 0) --m_pendingDefaultChanges;
            const std::optional<std::string> newUid = GetDeviceUid(GetDefaultDeviceIndex());
            PlayerTrace("HandleAudioDeviceChange: cached device [%s] not available, switch to system default [%s]\n",
                        m_selectedUid->c_str(), newUid ? newUid->c_str() : "<null>");
            m_selectedUid = newUid;
            m_selectedIndex = newUid ? FindDevice(*newUid) : -1;
            player->StoreDefaultAudioSetting(m_selectedUid.value_or(""));
            Publish();
            moved = true;
        }
    }
    if (moved) TellListeners(true);
    ReopenOutputs(player);
}

void AudioDeviceManager::ReopenOutputs(AudioDevicePlayer* player) {
    SyncWithPlayerSettings(player);
    if (m_outputs != nullptr) m_outputs->ReopenOutputs();
}

void AudioDeviceManager::CloseOutputs(AudioDevicePlayer* player) {
    SyncWithPlayerSettings(player);
    if (m_outputs != nullptr) m_outputs->CloseOutputs();
}

void AudioDeviceManager::AddListener(AudioOutputListener* listener) {
    if (listener == nullptr) return;
    std::lock_guard<std::mutex> registrations(g_registrationLock);
    if (listener->m_manager == this) return;
    if (listener->m_manager != nullptr) listener->m_manager->RemoveListenerLocked(listener);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_listeners.push_back(listener);
    listener->m_manager = this;
}

void AudioDeviceManager::RemoveListener(AudioOutputListener* listener) {
    if (listener == nullptr) return;
    std::lock_guard<std::mutex> registrations(g_registrationLock);
    if (listener->m_manager == this) RemoveListenerLocked(listener);
}

void AudioDeviceManager::RemoveListenerLocked(AudioOutputListener* listener) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto found = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (found != m_listeners.end()) m_listeners.erase(found);
    listener->m_manager = nullptr;
}
