#include "RecordingCameraHandler.h"

void CRecordingCameraHandler::cancelPendingCallbacks(int) {
  std::lock_guard lock(mutex);
  ++cancels;
  changed.notify_all();
}

bool CRecordingCameraHandler::handleRawBitmap(int cameraId, CSize size, TCameraPageBuffer pixels) {
  std::lock_guard lock(mutex);
  bitmapCameraIds.push_back(cameraId);
  bitmapSizes.push_back(size);
  lastBitmap.assign(pixels->data(), pixels->data() + pixels->unread());
  changed.notify_all();
  return true;
}

bool CRecordingCameraHandler::handleRawFrame(CSize size, std::pair<std::byte*, size_t> pixels) {
  std::lock_guard lock(mutex);
  rawSizes.push_back(size);
  lastRawFrame.assign(pixels.first, pixels.first + pixels.second);
  changed.notify_all();
  return true;
}

bool CRecordingCameraHandler::sendDataToNetStream(const std::string& streamId, const CBuffer<std::byte>& data,
                                                  std::chrono::milliseconds timestamp) {
  std::lock_guard lock(mutex);
  sent.push_back({streamId, std::vector<std::byte>(data.data(), data.data() + data.unread()), timestamp});
  changed.notify_all();
  return true;
}

bool CRecordingCameraHandler::waitUntil(const std::function<bool()>& condition) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, std::chrono::seconds(60), condition);
}
