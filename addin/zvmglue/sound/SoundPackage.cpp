#include "zvmglue/sound/SoundPackage.h"

#include "zvmglue/sound/AudioDeviceManagerGlue.h"
#include "zvmglue/sound/SoundStream.h"

const ScriptHostPackage kSoundPackage = {
    .idle =
        [](PlayerZvmCore* host) {
            DeliverSoundStreamNotices(host, 0);
            // A device change moves the output device once content asked for the device manager.
            zvmglue::IdleAudioDevices(host);
        },
    .contentReset = [](PlayerZvmCore* host) { TeardownSoundStreams(host); },
    .teardown = [](PlayerZvmCore* host) { TeardownSoundStreams(host); },
};
