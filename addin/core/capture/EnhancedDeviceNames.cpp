#include "core/capture/EnhancedDeviceNames.h"

template <typename Fetch>
std::optional<std::string> EnhancedDeviceNames::Get(Cached& cached, Fetch fetch) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (cached.fetched) return cached.text;
    }
    // Asked without the cache's lock: the manager tells its listeners under its own.
    AudioDeviceManager* manager = AudioDeviceManager::Get();
    if (manager == nullptr) return std::nullopt;
    manager->AddListener(this);
    std::optional<std::string> text = fetch(*manager);
    std::lock_guard<std::mutex> hold(m_lock);
    cached.fetched = true;
    cached.text = text;
    return text;
}

std::optional<std::string> EnhancedDeviceNames::SelectedOutputDeviceName() {
    return Get(m_name, [](AudioDeviceManager& m) { return m.GetSelectedDeviceName(); });
}

std::optional<std::string> EnhancedDeviceNames::SelectedOutputDeviceUid() {
    return Get(m_uid, [](AudioDeviceManager& m) { return m.GetSelectedDeviceUid(); });
}

std::optional<std::string> EnhancedDeviceNames::SelectedOutputDeviceDataSourceName() {
    return Get(m_dataSource, [](AudioDeviceManager& m) { return m.GetSelectedDeviceDataSourceName(); });
}

void EnhancedDeviceNames::Forget() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_name = Cached{};
    m_uid = Cached{};
    m_dataSource = Cached{};
}

void EnhancedDeviceNames::OnAudioOutputChange(bool) { Forget(); }

void EnhancedDeviceNames::OnAudioDeviceManagerGone() { Forget(); }
