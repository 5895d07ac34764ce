#pragma once
// Process globals whose mixer is the null device, for tests that play sound without a sound
// server: the device renders on its own thread and, given a path, writes what it pulled into a
// WAV file.
#include <memory>
#include <string>
#include <utility>

#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/sndmix/CoreSoundMix.h"
#include "platform/osx/sound/MacSoundMix.h"

namespace macsoundtesting {

class NullDeviceGlobals : public CoreGlobals {
public:
    // An empty path writes no file.
    explicit NullDeviceGlobals(std::string wavPath = {}) : m_maker(s_hooks.makeSoundMix) {
        s_wavPath = std::move(wavPath);
        s_hooks.makeSoundMix = [](PlatformCriticalSection* lock) -> CoreSoundMix* {
            auto* mix = new MacSoundMix(lock, MacSoundMix::Output::Null);
            if (!s_wavPath.empty()) mix->SetWavPath(s_wavPath);
            mix->Initialize();
            return mix;
        };
        SetInstance(this);
    }
    ~NullDeviceGlobals() override {
        ShutDownMixer();
        SetInstance(nullptr);
        s_hooks.makeSoundMix = m_maker;
    }
    NullDeviceGlobals(const NullDeviceGlobals&) = delete;
    NullDeviceGlobals& operator=(const NullDeviceGlobals&) = delete;

    // The device, made on first use.
    MacSoundMix* Device() { return static_cast<MacSoundMix*>(GetSoundMix()); }
    // The device if something has made it already, else null.
    MacSoundMix* ExistingDevice() { return static_cast<MacSoundMix*>(ExistingSoundMix()); }
    // Closes the device (which finishes the file) before the collector's heap goes.
    void ShutDownMixer() {
        if (MacSoundMix* mix = ExistingDevice()) mix->Shutdown();
    }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }

private:
    static inline std::string s_wavPath;
    CoreSoundMix* (*m_maker)(PlatformCriticalSection*);
};

}  // namespace macsoundtesting
