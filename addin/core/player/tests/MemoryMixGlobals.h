#pragma once
// Process globals whose mixer is a device in memory, made on first use; the timelines' sounds
// belong to a test security context.
#include <memory>

#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/sndmix/testing/SoundMixTesting.h"
#include "core/splay/TimelineSound.h"

class SoundGlobals : public CoreGlobals {
public:
    SoundGlobals() : m_maker(s_hooks.makeSoundMix), m_context(TimelineSoundHooks::context) {
        s_hooks.makeSoundMix = [](PlatformCriticalSection* lock) -> CoreSoundMix* {
            return MemoryDevice::Create(lock);
        };
        TimelineSoundHooks::context = [](CorePlayer*) { return TestSecurityContext(); };
        SetInstance(this);
    }
    ~SoundGlobals() override {
        SetInstance(nullptr);
        s_hooks.makeSoundMix = m_maker;
        TimelineSoundHooks::context = m_context;
    }
    SoundGlobals(const SoundGlobals&) = delete;
    SoundGlobals& operator=(const SoundGlobals&) = delete;
    MemoryDevice* Device() { return static_cast<MemoryDevice*>(GetSoundMix()); }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }

private:
    CoreSoundMix* (*m_maker)(PlatformCriticalSection*);
    SecurityContext* (*m_context)(CorePlayer*);
};
