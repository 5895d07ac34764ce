#include "extensions/MacOfflineRecorderJsExtHandler.h"

#include "app_base/PlatformConfig.h"
#include "app_base/StringUtils.h"
#include "media_audio/RecorderAudioTap.h"

COfflineRecorderJsExtHandler* COfflineRecorderJsExtHandler::createOfflineRecorderJsExtHandler(CQuenthApp* app) {
  return new MacOfflineRecorderJsExtHandler(app);
}

MacOfflineRecorderJsExtHandler::MacOfflineRecorderJsExtHandler(CQuenthApp* app)
    : app_(app), browserAudio_(CBrowserAudioHandler::getBrowserAudioHandler(app, true)) {
  TRecorderHooks hooks;
  hooks.window = &window_;
  hooks.audio = CRecorderAudioTap::instance().get();
  hooks.completed = [this](const std::string& size, const std::string& filename, uint32_t fps) {
    dispatchCompletedEvent(size, filename, fps);
  };
  recorder_ = std::make_unique<CMacOfflineRecorder>(std::move(hooks));
}

MacOfflineRecorderJsExtHandler::~MacOfflineRecorderJsExtHandler() { recorder_.reset(); }

bool MacOfflineRecorderJsExtHandler::start(const RecorderParameter& parameters, const std::string& finalPath,
                                           bool recordSilently) {
  if (!recorder_ || started_) return true;
  // A refused request is not recorded: the recorder would write with the settings of the last one.
  if (!recorder_->initialize(parameters, finalPath, recordSilently)) return true;
  recorder_->start();
  started_ = true;
  return true;
}

bool MacOfflineRecorderJsExtHandler::pause(bool paused) {
  if (recorder_) recorder_->pause(paused);
  return true;
}

bool MacOfflineRecorderJsExtHandler::stop(bool discard) {
  if (browserAudio_) browserAudio_->stop();
  if (recorder_ && started_) {
    recorder_->stop(discard);
    started_ = false;
  }
  return true;
}

std::wstring MacOfflineRecorderJsExtHandler::selectFinalPath(const std::wstring& suggestion) {
  const std::string text = CStringUtils::StringFromWide(suggestion);
  const size_t slash = text.find('\\');
  const std::string directory = slash == std::string::npos ? text : text.substr(0, slash);
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (savePanel()) {
    if (auto chosen = savePanel()(directory, name)) finalPath_ = *chosen;
  }
  return finalPath_;
}

std::wstring MacOfflineRecorderJsExtHandler::getDefaultFilepath() { return CPlatformConfig::getDownloadPath(); }

void MacOfflineRecorderJsExtHandler::initializeBrowserAudioParams(unsigned sampleRate, unsigned channels) {
  if (browserAudio_) browserAudio_->initializeParams(sampleRate, channels);
}

void MacOfflineRecorderJsExtHandler::consumeBrowserAudioAudio(float* samples, int count) {
  if (browserAudio_ && samples && count > 0) browserAudio_->consumeAudio(samples, count);
}

void MacOfflineRecorderJsExtHandler::setNativeStreamingMode(bool on) {
  if (browserAudio_) browserAudio_->setNativeStreamingMode(on);
}

void MacOfflineRecorderJsExtHandler::defaultSpeakerChanged() {
  if (browserAudio_) browserAudio_->defaultSpeakerChanged();
}

void MacOfflineRecorderJsExtHandler::stopBrowserAudio() {
  if (browserAudio_) browserAudio_->stopBrowserAudio();
}

void MacOfflineRecorderJsExtHandler::setWindowSource(std::shared_ptr<IRecorderWindowSource> source) {
  window_.set(std::move(source));
}

bool MacOfflineRecorderJsExtHandler::CWindowSourceSlot::captureWindow(TRecorderImage& image) {
  std::shared_ptr<IRecorderWindowSource> source;
  {
    std::lock_guard lock(mutex_);
    source = source_;
  }
  return source && source->captureWindow(image);
}

void MacOfflineRecorderJsExtHandler::CWindowSourceSlot::set(std::shared_ptr<IRecorderWindowSource> source) {
  std::lock_guard lock(mutex_);
  source_ = std::move(source);
}
