#include "core/capture/CaptureAudioOutputs.h"

#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/EnhancedMicrophoneManager.h"
#include "core/capture/SpeakerManager.h"
#include "core/sndmix/CoreSoundMix.h"

namespace {

constexpr int kCloseNow = 0;

CoreSoundMix* Mixer() {
    CoreGlobals* globals = CoreGlobals::Instance();
    return globals != nullptr ? globals->GetSoundMix() : nullptr;
}

}  // namespace

void CaptureAudioOutputs::CloseOutputs() {
    if (CoreSoundMix* mixer = Mixer()) mixer->CloseDeviceIfOpen(kCloseNow);
    SpeakerManager::Get().CloseActiveSpeakerProviders();
    // The engine plays on the output device too: it starts again on the new one.
    EnhancedMicrophoneManager::Get().StopEnhancedAudio();
}

void CaptureAudioOutputs::ReopenOutputs() {
    EnhancedMicrophoneManager::Get().StartEnhancedAudio();
    if (CoreSoundMix* mixer = Mixer()) {
        if (mixer->IsDeviceOpen()) {
            mixer->CloseDeviceIfOpen(kCloseNow);
            mixer->OpenDevice();
        }
    }
    SpeakerManager::Get().ReopenActiveSpeakerProviders();
}
