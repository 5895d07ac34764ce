#include "offline_recorder/OfflineRecorder.h"

#include "app_base/Logger.h"
#include "mac/NSWindow.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace {
constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kHundredNsPerMicro = 10;
constexpr uint32_t kFullHdHeight = 1080;
constexpr uint32_t kScanStart = 10;      // rows skipped at each edge before the margin scan
constexpr int kScanColumnFromRight = 5;
constexpr double kBytesPerMegabyte = 1000000.0;

bool rowsDiffer(const TRecorderImage& image, int a, int b, int column) {
  const size_t stride = static_cast<size_t>(image.width) * 4;
  const size_t offset = static_cast<size_t>(column) * 4;
  return std::memcmp(&image.pixels[static_cast<size_t>(a) * stride + offset],
                     &image.pixels[static_cast<size_t>(b) * stride + offset], 4) != 0;
}
}  // namespace

COfflineRecorder::~COfflineRecorder() = default;

void COfflineRecorder::joinThread() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool COfflineRecorder::start() {
  joinThread();
  CLogger::LogInfo("Starting Offline Recorder");
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "OfflineRecorder");
    try {
      GetStageBitBuffer();
    } catch (const std::exception& e) {
      CLogger::logString(kLogError, fmt::format("Offline recorder: {}", e.what()));
    }
  });
  return true;
}

bool COfflineRecorder::pause(bool paused) {
  {
    std::lock_guard lock(pauseMutex_);
    paused_ = paused;
  }
  pauseCondition_.notify_all();
  CLogger::LogInfo(fmt::format("Offline recorder: pause:{}", paused));
  return true;
}

void COfflineRecorder::waitWhilePaused(const std::function<bool()>& stopping) {
  std::unique_lock lock(pauseMutex_);
  pauseCondition_.wait(lock, [&] { return !paused_ || stopping(); });
}

CMacOfflineRecorder::CMacOfflineRecorder(TRecorderHooks hooks) : hooks_(std::move(hooks)) {}

CMacOfflineRecorder::~CMacOfflineRecorder() {
  stop(false);
  joinThread();
}

void CMacOfflineRecorder::setRecordingState(TRecordingState state) {
  if (state_ == state) return;
  {
    std::lock_guard lock(pauseMutex_);
    state_ = state;
  }
  pauseCondition_.notify_all();
}

std::string CMacOfflineRecorder::filePath() const {
  std::lock_guard lock(mutex_);
  return filePath_;
}

bool CMacOfflineRecorder::initialize(const RecorderParameter& params, const std::string& finalPath,
                                     bool isRecordSilently) {
  const std::filesystem::path path(finalPath);
  const bool climbs = std::any_of(path.begin(), path.end(), [](const auto& part) { return part == ".."; });
  if (params.frameRate == 0 || params.width == 0 || params.height == 0 || !path.is_absolute() || climbs ||
      !path.has_filename()) {
    CLogger::logString(kLogError, "Offline recorder: refused a recording without a frame rate, a size or an absolute path");
    return false;
  }
  const NSRect screen = NSScreen::mainScreenVisibleFrame().value_or(NSRect{});
  std::lock_guard lock(mutex_);
  captureWidth_ = screen.width >= params.width ? static_cast<int>(params.width) : static_cast<int>(screen.width);
  captureHeight_ = screen.height >= params.height ? static_cast<int>(params.height) : static_cast<int>(screen.height);
  videoWidth_ = params.width;
  videoHeight_ = params.height;
  frameRate_ = params.frameRate;
  filePath_ = finalPath;
  recordSilently_ = isRecordSilently;
  if (hooks_.fitWindow) hooks_.fitWindow(params.height == kFullHdHeight, captureWidth_, captureHeight_);
  CLogger::logString(kLogDebug,
                     fmt::format("Offline recorder initialize...name {}, with mode {} ", finalPath, isRecordSilently));
  return true;
}

bool CMacOfflineRecorder::start() {
  joinThread();
  setRecordingState(kRecording);
  return COfflineRecorder::start();
}

bool CMacOfflineRecorder::pause(bool paused) {
  {
    std::lock_guard audio(audioMutex_);
    COfflineRecorder::pause(paused);
  }
  if (paused) compressAndWriteAudio(false);
  return true;
}

void CMacOfflineRecorder::stop(bool discard) {
  {
    std::lock_guard lock(pauseMutex_);
    paused_ = false;
  }
  discard_ = discard;
  compressAndWriteAudio(false);
  setRecordingState(kRecordingStopRequested);
  pauseCondition_.notify_all();
}

std::string CMacOfflineRecorder::freeFileName(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(path, ec)) return path;
  const fs::path original(path);
  const std::string extension = original.has_extension() ? original.extension().string().substr(1) : std::string();
  const std::string stem = (original.parent_path() / original.stem()).string();
  for (int counter = 1;; ++counter) {
    std::string candidate = fmt::format("{}_{}.{}", stem, counter, extension);
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

void CMacOfflineRecorder::compressAndWriteAudio(bool on) {
  if (hooks_.audio == nullptr) return;
  std::lock_guard audio(audioMutex_);
  std::shared_ptr<CMovieWriter> writer;
  {
    std::lock_guard lock(mutex_);
    writer = writer_;
  }
  if (on && writer && !paused_ && !stopRequested()) {
    hooks_.audio->setRecorderSink([writer](const int16_t* samples, size_t frames) { writer->writeAudio(samples, frames); });
  } else {
    hooks_.audio->setRecorderSink(nullptr);
  }
}

void CMacOfflineRecorder::calculateCropSize(const TRecorderImage& image, uint32_t& top, uint32_t& bottom) {
  const int height = image.height;
  const int column = image.width - kScanColumnFromRight;
  const size_t needed = static_cast<size_t>(std::max(image.width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4;
  top = kScanStart;
  bottom = kScanStart;
  if (column < 0 || image.pixels.size() < needed || height <= static_cast<int>(kScanStart) + 1) return;
  uint32_t count = 0;
  bool edge = false;
  for (int row = kScanStart; row + 1 < height; ++row) {
    ++count;
    if (rowsDiffer(image, row, row + 1, column)) {
      edge = true;
      break;
    }
  }
  // A column without any edge has no title or border to cut (a view's picture, a plain page):
  // cropping up to the first difference would leave no rows at all.
  if (!edge) return;
  top = count + kScanStart;
  count = 0;
  for (int row = height - static_cast<int>(kScanStart); row - 1 >= 0 && row < height; --row) {
    ++count;
    if (rowsDiffer(image, row, row - 1, column)) break;
  }
  bottom = count + kScanStart;
}

bool CMacOfflineRecorder::captureWindow(TRecorderImage& cropped) {
  TRecorderImage image;
  if (hooks_.window == nullptr || !hooks_.window->captureWindow(image)) return false;
  if (topMargin_ == 0 && bottomMargin_ == 0) calculateCropSize(image, topMargin_, bottomMargin_);
  const int rows = image.height - static_cast<int>(topMargin_) - static_cast<int>(bottomMargin_);
  cropped = TRecorderImage{};
  if (rows <= 0 || image.width <= 0) return true;  // nothing to write this time
  const size_t stride = static_cast<size_t>(image.width) * 4;
  if (image.pixels.size() < stride * static_cast<size_t>(image.height)) return true;
  cropped.width = image.width;
  cropped.height = rows;
  const auto begin = image.pixels.begin() + static_cast<ptrdiff_t>(stride * topMargin_);
  cropped.pixels.assign(begin, begin + static_cast<ptrdiff_t>(stride * static_cast<size_t>(rows)));
  return true;
}

void CMacOfflineRecorder::GetStageBitBuffer() {
  CLogger::LogInfo("Offline recorder: started");
  std::string path;
  uint32_t width = 0, height = 0, fps = 1;
  {
    std::lock_guard lock(mutex_);
    filePath_ = freeFileName(filePath_);
    path = filePath_;
    width = videoWidth_;
    height = videoHeight_;
    fps = frameRate_;
    createdFile_ = false;
  }
  auto writer = std::make_shared<CMovieWriter>();
  std::string error;
  bool failed = !writer->open(path, static_cast<int>(width), static_cast<int>(height), static_cast<int>(fps), error);
  if (failed) {
    CLogger::logString(kLogError, fmt::format("Offline recorder: InitializeAudioAttributes failed ({})", error));
    CLogger::LogInfo("Offline recorder: sinkwriter failed");
  } else if (hooks_.audio == nullptr) {
    CLogger::LogInfo("Offline recorder: sinkwriter failed");
    failed = true;
  }
  {
    std::lock_guard lock(mutex_);
    createdFile_ = std::filesystem::exists(path);
    writer_ = failed ? nullptr : writer;
  }
  const int64_t periodMicros = kMicrosPerSecond / fps;
  int64_t presentation = 0;
  while (!failed && !stopRequested()) {
    if (paused_) compressAndWriteAudio(false);  // nothing is written while paused
    waitWhilePaused([this] { return stopRequested(); });
    if (stopRequested()) break;
    const auto t0 = std::chrono::steady_clock::now();
    TRecorderImage frame;
    if (!captureWindow(frame)) {
      compressAndWriteAudio(false);
      CLogger::LogInfo("Offline recorder: compressAndWrite failed");
      break;
    }
    compressAndWriteAudio(true);
    if (paused_ || stopRequested()) {
      compressAndWriteAudio(false);
    } else if (frame.height > 0) {
      writer->writeVideo(frame, presentation);
    }
    const auto spent = std::chrono::steady_clock::now() - t0;
    if (spent < std::chrono::microseconds(periodMicros)) {
      // The rest of the frame period, cut short only by a stop, so frames stay a period apart.
      std::unique_lock lock(pauseMutex_);
      pauseCondition_.wait_for(lock, std::chrono::microseconds(periodMicros) - spent, [this] { return stopRequested(); });
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    presentation += elapsed.count() * kHundredNsPerMicro;
  }
  compressAndWriteAudio(false);
  writer->finish();
  {
    std::lock_guard lock(mutex_);
    writer_ = nullptr;
  }
  CLogger::LogInfo("Offline recorder: successfully written data");
  sendRecorderFinalResponse();
}

void CMacOfflineRecorder::sendRecorderFinalResponse() {
  compressAndWriteAudio(false);
  std::string path;
  bool created = false;
  uint32_t fps = 0;
  {
    std::lock_guard lock(mutex_);
    path = filePath_;
    created = createdFile_;
    fps = frameRate_;
  }
  std::string size;
  std::error_code ec;
  if (discard_) {
    // Only a file this recording made is removed.
    if (created && std::filesystem::exists(path, ec) && !std::filesystem::remove(path, ec)) {
      CLogger::logString(kLogError, fmt::format("Unable to delete offline recorder file: {}", ec.message()));
    }
    discard_ = false;
  } else {
    const auto bytes = std::filesystem::file_size(path, ec);
    size = fmt::format("{:.2f}MB", ec ? 0.0 : static_cast<double>(bytes) / kBytesPerMegabyte);
    CLogger::LogInfo(fmt::format("Offline recorder: Save file with size {}", size));
  }
  if (hooks_.completed) hooks_.completed(size, path, fps);
}
