// The audio device manager's current output choice, as the output device reads it when it opens.
// On PulseAudio a device is a sink, named as the server names it. Until the capture side's device
// manager (its device list and the user's choice) lands, the choice is set here directly.
#pragma once

#include <string>

class MacAudioDeviceManager {
public:
    // The chosen output device; empty for the system's default. Any thread.
    static std::string GetOutputDevice();
    // Chooses an output device (empty: the system's default again). Takes effect at the next open.
    static void SelectOutputDevice(std::string device);
};
