#include "media_screen/testing/RecordingScreenConsumer.h"

#include <cstring>

namespace {
CRecordingScreenConsumer::TFrame copyFrame(CSize size, const std::byte* pixels, size_t bytes,
                                           NsQuenth::CursorState cursor) {
  CRecordingScreenConsumer::TFrame frame{size, std::vector<uint8_t>(bytes), cursor};
  if (bytes) std::memcpy(frame.pixels.data(), pixels, bytes);
  return frame;
}
}  // namespace

std::vector<uint8_t> CRecordingScreenConsumer::TFrame::at(long x, long y) const {
  const size_t offset = (static_cast<size_t>(y) * static_cast<size_t>(size.cx) + static_cast<size_t>(x)) * 4;
  if (x < 0 || y < 0 || x >= size.cx || y >= size.cy || offset + 4 > pixels.size()) return {};
  return {pixels.begin() + static_cast<long>(offset), pixels.begin() + static_cast<long>(offset) + 4};
}

void CRecordingScreenConsumer::handleRawBitmap(int, CSize size, TScreenPageBuffer pixels, NsQuenth::CursorState cursor) {
  {
    std::lock_guard lock(mutex_);
    lastBitmap_ = copyFrame(size, pixels->data(), pixels->unread(), cursor);
    ++bitmaps_;
  }
  changed_.notify_all();
}

bool CRecordingScreenConsumer::handleRawFrame(CSize size, std::pair<std::byte*, size_t> pixels) {
  {
    std::lock_guard lock(mutex_);
    lastRawFrame_ = copyFrame(size, pixels.first, pixels.second, {});
    ++rawFrames_;
  }
  changed_.notify_all();
  return true;
}

void CRecordingScreenConsumer::handleCompressedData(int, bool keyFrame, TScreenPageBuffer data) {
  {
    std::lock_guard lock(mutex_);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data->data());
    compressed_.push_back({keyFrame, std::vector<uint8_t>(bytes, bytes + data->unread())});
  }
  changed_.notify_all();
}

void CRecordingScreenConsumer::handleCameraEvent(int, std::string_view event) {
  {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event);
  }
  changed_.notify_all();
}

bool CRecordingScreenConsumer::waitFor(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kWait, done);
}

bool CRecordingScreenConsumer::waitForBitmaps(size_t count) { return waitFor([&] { return bitmaps_ >= count; }); }
bool CRecordingScreenConsumer::waitForRawFrames(size_t count) { return waitFor([&] { return rawFrames_ >= count; }); }
bool CRecordingScreenConsumer::waitForCompressed(size_t count) {
  return waitFor([&] { return compressed_.size() >= count; });
}

size_t CRecordingScreenConsumer::bitmapCount() const {
  std::lock_guard lock(mutex_);
  return bitmaps_;
}

CRecordingScreenConsumer::TFrame CRecordingScreenConsumer::lastBitmap() const {
  std::lock_guard lock(mutex_);
  return lastBitmap_.value_or(TFrame{});
}

CRecordingScreenConsumer::TFrame CRecordingScreenConsumer::lastRawFrame() const {
  std::lock_guard lock(mutex_);
  return lastRawFrame_.value_or(TFrame{});
}

std::vector<CRecordingScreenConsumer::TCompressed> CRecordingScreenConsumer::compressed() const {
  std::lock_guard lock(mutex_);
  return compressed_;
}

std::vector<std::string> CRecordingScreenConsumer::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::optional<SRECT> CScreenCameraAppStub::fullPaletteRect() const {
  std::lock_guard lock(mutex_);
  return paletteRect_;
}

void CScreenCameraAppStub::setPaletteRect(std::optional<SRECT> rect) {
  std::lock_guard lock(mutex_);
  paletteRect_ = rect;
}

void CScreenCameraAppStub::forwardTo(VideoSink video, CommandSink commands) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(video);
  commandSink_ = std::move(commands);
}

bool CScreenCameraAppStub::sendVideoDataToStream(const std::string& streamId, const CBuffer<std::byte>& data,
                                                 std::chrono::milliseconds timestamp) {
  VideoSink sink;
  {
    std::lock_guard lock(mutex_);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    videos_.push_back({streamId, std::vector<uint8_t>(bytes, bytes + data.unread()), timestamp});
    sink = sink_;
  }
  changed_.notify_all();
  return sink ? sink(streamId, data, timestamp) : true;
}

bool CScreenCameraAppStub::sendCommandToStream(const std::string& streamId, const std::string& command,
                                               Json::Value&& params) {
  CommandSink sink;
  {
    std::lock_guard lock(mutex_);
    commands_.push_back({streamId, command, params});
    sink = commandSink_;
  }
  changed_.notify_all();
  return sink ? sink(streamId, command, std::move(params)) : true;
}

bool CScreenCameraAppStub::waitForVideos(size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, CRecordingScreenConsumer::kWait, [&] { return videos_.size() >= count; });
}

bool CScreenCameraAppStub::waitForCommands(size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, CRecordingScreenConsumer::kWait, [&] { return commands_.size() >= count; });
}

std::vector<CScreenCameraAppStub::TVideo> CScreenCameraAppStub::videos() const {
  std::lock_guard lock(mutex_);
  return videos_;
}

std::vector<CScreenCameraAppStub::TCommand> CScreenCameraAppStub::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}
