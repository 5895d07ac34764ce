#pragma once
// The outputs an output device change closes and reopens: the process's mixer device and every
// speaker. The player's maker installs one with the audio device manager.

#include "platform/osx/sound/AudioDeviceManager.h"

class CaptureAudioOutputs final : public AudioOutputs {
public:
    void CloseOutputs() override;
    void ReopenOutputs() override;
};
