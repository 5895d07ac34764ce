#pragma once
// AudioDeviceManager: the script view of the process's output device choice. The class object
// keeps the player's one instance (made at the first getInstance) and the player's side of the
// device manager: its "defaultaudio" setting and the audioOutputChange event on that instance.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/osx/sound/AudioDeviceManager.h"
#include "vm/core/ClassClosure.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class PlayerZvmCore;

class AudioDeviceManagerObject final : public EventDispatcherObject {
public:
    AudioDeviceManagerObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
};

// The player as the device manager sees it. The setting lives in the player's settings store
// when the player has one, else for the player's life.
class ScriptAudioDevicePlayer final : public AudioDevicePlayer {
public:
    explicit ScriptAudioDevicePlayer(PlayerZvmCore* host) : m_host(host) {}
    std::string DefaultAudioSetting() override;
    void StoreDefaultAudioSetting(const std::string& uid) override;
    void DispatchAudioOutputChange(const char* reason) override;
    void SetTarget(AudioDeviceManagerObject* target) { m_target = target; }

private:
    PlayerZvmCore* m_host;
    // Kept alive by the class object, which outlives this.
    AudioDeviceManagerObject* m_target = nullptr;
    std::string m_setting;
};

class AudioDeviceManagerClass final : public ClassClosure {
public:
    static constexpr int32_t kUnsupportedError = 2014;
    static constexpr int32_t kIndexRangeError = 1125;

    explicit AudioDeviceManagerClass(VTable* cvtable);
    ~AudioDeviceManagerClass() override;
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    AudioDeviceManagerObject* GetInstance();
    AudioDeviceManagerObject* instance() const { return m_instance; }
    ScriptAudioDevicePlayer* player() { return &m_player; }

private:
    ScriptAudioDevicePlayer m_player;
#define AUDIO_DEVICE_MANAGER_CLASS_FIELDS(F) F(zvm::RCMember<AudioDeviceManagerObject>, m_instance)
    ZVM_GC_FIELDS(ClassClosure, AUDIO_DEVICE_MANAGER_CLASS_FIELDS)
};

namespace zvmglue {
// The player's heartbeat for its output device: one counted device change handled, once content
// asked for the AudioDeviceManager.
void IdleAudioDevices(PlayerZvmCore* host);
}  // namespace zvmglue
