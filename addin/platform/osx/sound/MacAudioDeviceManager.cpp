#include "platform/osx/sound/MacAudioDeviceManager.h"

#include <mutex>
#include <utility>

#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {

std::mutex g_choiceLock;
std::string g_choice;  // guarded by g_choiceLock

}  // namespace

std::string MacAudioDeviceManager::GetOutputDevice() {
    std::lock_guard<std::mutex> hold(g_choiceLock);
    return g_choice;
}

void MacAudioDeviceManager::SelectOutputDevice(std::string device) {
    std::lock_guard<std::mutex> hold(g_choiceLock);
    g_choice = std::move(device);
}

MacAudioDeviceManager::MacAudioDeviceManager() : MacAudioDeviceManager(GetTickMillis) {}

MacAudioDeviceManager::MacAudioDeviceManager(TClock clock)
    : m_clock(std::move(clock)), m_system(IAudioDeviceSystem::get()) {
    m_defaultListener = m_system->addDefaultDeviceListener(TAudioScope::kOutput, [this] {
        PlayerTrace("Default audio output device changed!\n");
        NoteDeviceChange(true);
    });
    PlayerTrace("Registered listener (%p) for default device\n", static_cast<void*>(this));
    m_listDirty = true;
}

MacAudioDeviceManager::~MacAudioDeviceManager() {
    m_system->removeDefaultDeviceListener(m_defaultListener);
    PlayerTrace("Unregistered Listener (%p) for default device\n", static_cast<void*>(this));
}

std::vector<TAudioDeviceId> MacAudioDeviceManager::OutputIds() {
    std::vector<TAudioDeviceInfo> all;
    std::vector<TAudioDeviceId> ids;
    if (m_system->listDevices(all) != kAudioOk) return ids;
    for (const TAudioDeviceInfo& device : all) {
        if (int32_t(ids.size()) < kMostDevices && device.outputStreams.value_or(0) > 0) ids.push_back(device.id);
    }
    return ids;
}

void MacAudioDeviceManager::Rebuild() {
    m_devices.clear();
    m_defaultIndex = 0;
    std::vector<TAudioDeviceInfo> all;
    TAudioStatus status = m_system->listDevices(all);
    if (status != kAudioOk || all.empty()) {
        PlayerTrace("Could not retrieve list of devices. AudioObjectGetPropertyData() failed! error=%d\n", status);
        m_outputIds.clear();
        return;
    }
    TAudioDeviceId defaultId = kNoAudioDevice;
    if ((status = m_system->defaultDevice(TAudioScope::kOutput, defaultId)) != kAudioOk) {
        PlayerTrace("AudioObjectGetPropertyData() failed! error=%d\n", status);
        PlayerTrace("GetDefaultOutputDevice failed");
        m_outputIds.clear();
        return;
    }
    if (all.size() > size_t(kMostDevices)) all.resize(size_t(kMostDevices));
    PlayerTrace("Device Count is:%d\n", int(all.size()));
    std::vector<TAudioDeviceId> ids;
    for (const TAudioDeviceInfo& info : all) {
        if (info.outputStreams.value_or(0) == 0) {
            PlayerTrace("AudioObjectGetPropertyDataSize failed for device id %d! error=%d\n", int(info.id), 0);
            continue;
        }
        if (!info.uid) {
            PlayerTrace("AudioObjectGetPropertyData UID failed for device id %d! error=%d\n", int(info.id), 0);
            continue;
        }
        if (!info.name) {
            PlayerTrace("AudioObjectGetPropertyData Name failed for device id %d! error=%d\n", int(info.id), 0);
            continue;
        }
        Device device{info.id, *info.name, *info.uid, info.dataSourceName.has_value(),
                      info.dataSourceName.value_or("")};
        if (info.id == defaultId) m_defaultIndex = int32_t(m_devices.size());
        PlayerTrace("[%c] Audio Device ID: %x\n", info.id == defaultId ? '*' : ' ', info.id);
        PlayerTrace("-- Generic Name: %s\n", device.name.c_str());
        PlayerTrace("-- Device UID: %s\n", device.uid.c_str());
        PlayerTrace("-- Has Data Source: %d\n", device.hasDataSource ? 1 : 0);
        PlayerTrace("-- Data Source Name: %s\n", device.dataSourceName.c_str());
        m_devices.push_back(std::move(device));
        ids.push_back(info.id);
    }
    m_outputIds = ids;
}

int32_t MacAudioDeviceManager::GetDeviceCount() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_listDirty) {
        Rebuild();
        m_listDirty = false;
    }
    return int32_t(m_devices.size());
}

void MacAudioDeviceManager::Refresh() { GetDeviceCount(); }

std::optional<std::string> MacAudioDeviceManager::GetDeviceName(int32_t index) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (index < 0 || size_t(index) >= m_devices.size()) return std::nullopt;
    return m_devices[size_t(index)].name;
}

std::optional<std::string> MacAudioDeviceManager::GetDeviceUid(int32_t index) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (index < 0 || size_t(index) >= m_devices.size()) return std::nullopt;
    return m_devices[size_t(index)].uid;
}

int32_t MacAudioDeviceManager::GetDefaultDeviceIndex() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_defaultIndex;
}

int32_t MacAudioDeviceManager::FindDevice(const std::string& uid) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].uid == uid) return int32_t(i);
    }
    return -1;
}

TAudioDeviceId MacAudioDeviceManager::GetSelectedOutputDevice() {
    if (supported()) {
        const int32_t index = GetSelectedIndex();
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (index < 0 || size_t(index) >= m_devices.size()) return kNoAudioDevice;
        return m_devices[size_t(index)].id;
    }
    TAudioDeviceId id = kNoAudioDevice;
    if (m_system->defaultDevice(TAudioScope::kOutput, id) != kAudioOk) return kNoAudioDevice;
    return id;
}

void MacAudioDeviceManager::PollDevices() {
    const int32_t now = m_clock();
    if (m_polled && now - m_lastPoll < kListPollMs) return;
    m_polled = true;
    m_lastPoll = now;
    const std::vector<TAudioDeviceId> ids = OutputIds();
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The records hold the list as the last rebuild read it; before the first, nothing changed.
    if (m_listDirty) return;
    if (ids != m_outputIds) {
        for (const TAudioDeviceId id : ids) PlayerTrace("Audio Output Device ID: %x\n", id);
        PlayerTrace("OnDeviceNumberChanged: Audio Output device list has changed!\n");
        m_outputIds = ids;
        NoteDeviceChange(false);
    }
}
