#pragma once
// What the enhanced-audio engine asks of the output device: the selected device's name, UID and
// data-source name, each fetched from the process's AudioDeviceManager on first request and kept
// until the selection changes. It registers with the manager it first asks; when that manager
// goes, what it kept goes too and the next request asks the process's current manager.

#include <mutex>
#include <optional>
#include <string>

#include "platform/osx/sound/AudioDeviceManager.h"

class EnhancedDeviceNames final : public AudioOutputListener {
public:
    EnhancedDeviceNames() = default;
    ~EnhancedDeviceNames() override = default;

    // The selected output device's texts (none without a selection).
    std::optional<std::string> SelectedOutputDeviceName();
    std::optional<std::string> SelectedOutputDeviceUid();
    std::optional<std::string> SelectedOutputDeviceDataSourceName();

    void OnAudioOutputChange(bool byDeviceChange) override;
    void OnAudioDeviceManagerGone() override;
    // Drops what it kept; the next request asks the manager again.
    void Forget();

private:
    struct Cached {
        bool fetched = false;
        std::optional<std::string> text;
    };
    template <typename Fetch>
    std::optional<std::string> Get(Cached& cached, Fetch fetch);

    std::mutex m_lock;
    Cached m_name;  // guarded by m_lock, as the other two
    Cached m_uid;
    Cached m_dataSource;
};
