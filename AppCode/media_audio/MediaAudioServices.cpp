#include "media_audio/MediaAudioServices.h"

#include "media_audio/AudioPlayerSession.h"
#include "media_audio/RecorderAudioTap.h"
#include "media_audio/SpeakerManager.h"

#include "media/AudioServices.h"

#include "app_base/Logger.h"
#include "audio_base/AudioLog.h"

void installMediaAudioServices() {
  TAudioServiceFactories factories;
  factories.player = [](unsigned rate, unsigned bits, unsigned channels, bool live) -> std::unique_ptr<IAudioPlayer> {
    return std::make_unique<CAudioPlayerSession>(rate, bits, channels, live);
  };
  factories.speakerManager = []() -> std::shared_ptr<ISpeakerManager> { return CSpeakerManager::getInstance(); };
  factories.writerInput = [] { return CRecorderAudioTap::instance()->createWriterInput(); };
  setAudioServiceFactories(std::move(factories));
  CAudioLog::setSink([](TAudioLogLevel level, std::string_view text, bool flush) {
    switch (level) {
      case TAudioLogLevel::kDebug: CLogger::logString(kLogDebug, text, flush); break;
      case TAudioLogLevel::kInfo: CLogger::logString(kLogInfo, text, flush); break;
      case TAudioLogLevel::kWarning: CLogger::logString(kLogWarning, text, flush); break;
      case TAudioLogLevel::kError: CLogger::logString(kLogError, text, flush); break;
    }
  });
}
