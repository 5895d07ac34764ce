#include "extensions/MacOfflineRecorderJsExtHandler.h"

#include "app_base/PlatformConfig.h"
#include "app_base/ProcessType.h"
#include "app_base/StringUtils.h"
#include "mac/NSBundle.h"
#include "mac/NSLocalizedString.h"
#include "media_audio/RecorderAudioTap.h"
#include "nstask/NSTask.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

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

namespace {
constexpr const char* kSavePanelProgram = "quenthsavepanel";
constexpr const char* kSavePanelTitle = "Save";
// The participant takes the time the panel needs; the page waits as for a modal panel.
constexpr std::chrono::hours kSavePanelTimeout{1};
constexpr int kPathChosen = 0;

// GTK's file chooser, through the program beside the application's (this process has no toolkit
// of its own); none without a participant's display or when the participant cancels.
std::optional<std::wstring> askThroughFileChooser(const std::string& directory, const std::string& name) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0' || std::getenv(kPrivateDisplayEnvironment) != nullptr) return std::nullopt;
  const std::filesystem::path program =
      std::filesystem::path(NSBundle::mainBundle().executablePath()).parent_path() / kSavePanelProgram;
  if (::access(program.c_str(), X_OK) != 0) return std::nullopt;
  nstask::TaskRequest request;
  request.arguments = {program.string(), NSLocalizedString(kSavePanelTitle), directory, name};
  request.timeout = kSavePanelTimeout;
  const nstask::TaskResult result = nstask::NSTask::run(request);
  if (!result.started || result.exitStatus != kPathChosen || result.output.empty()) return std::nullopt;
  return CStringUtils::WideFromString(result.output);
}
}  // namespace

std::wstring MacOfflineRecorderJsExtHandler::selectFinalPath(const std::wstring& suggestion) {
  const std::string text = CStringUtils::StringFromWide(suggestion);
  const size_t slash = text.find('\\');
  const std::string directory = slash == std::string::npos ? text : text.substr(0, slash);
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  const auto chosen = savePanel() ? savePanel()(directory, name) : askThroughFileChooser(directory, name);
  if (chosen) finalPath_ = *chosen;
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
