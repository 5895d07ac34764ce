#include "media_audio/MediaAudioServices.h"

#include "media_audio/AudioPlayerSession.h"
#include "media_audio/SpeakerManager.h"

#include "media/AudioServices.h"

void installMediaAudioServices() {
  TAudioServiceFactories factories;
  factories.player = [](unsigned rate, unsigned bits, unsigned channels, bool live) -> std::unique_ptr<IAudioPlayer> {
    return std::make_unique<CAudioPlayerSession>(rate, bits, channels, live);
  };
  factories.speakerManager = []() -> std::shared_ptr<ISpeakerManager> { return CSpeakerManager::getInstance(); };
  setAudioServiceFactories(std::move(factories));
}
