#include "extensions/LocalRecordings.h"

namespace {
constexpr double kMillisPerSecond = 1000.0;
constexpr int kBitsPerByte = 8;

double bytesPerSecondOf(const TMicrophoneMode& mode) {
  const int bytesPerSample = mode.bitsPerSample > 0 ? mode.bitsPerSample / kBitsPerByte : 0;
  return static_cast<double>(bytesPerSample) * channelCount(mode) * rateFromIndex(mode.rateIndex);
}
}  // namespace

void CLocalRecordings::begin(unsigned index) {
  std::lock_guard guard(lock_);
  TLocalRecording& take = recordings_[index];
  take.active = true;
  take.mode = {};
  take.packets.clear();
  take.bytes = 0;
}

void CLocalRecordings::end(unsigned index) {
  std::lock_guard guard(lock_);
  auto found = recordings_.find(index);
  if (found != recordings_.end()) found->second.active = false;
}

void CLocalRecordings::record(unsigned index, std::pair<const std::byte*, size_t> block, const TMicrophoneMode& mode) {
  std::lock_guard guard(lock_);
  auto found = recordings_.find(index);
  if (found == recordings_.end() || !found->second.active || block.first == nullptr || block.second == 0) return;
  TLocalRecording& take = found->second;
  const auto now = std::chrono::steady_clock::now();
  if (!baseTime_) baseTime_ = now;
  if (take.packets.empty()) {
    take.mode = mode;
    baseTime_ = now;
  }
  const double limit = bytesPerSecondOf(take.mode) * static_cast<double>(kMaxTakeDuration.count());
  if (static_cast<double>(take.bytes + block.second) > limit) return;
  auto data = std::make_unique<CBuffer<std::byte>>(0);
  data->assign(block.first, block.second);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *baseTime_);
  take.packets.push_back({elapsed.count(), std::move(data)});
  take.bytes += block.second;
}

uint32_t CLocalRecordings::durationMs(unsigned index) const {
  std::lock_guard guard(lock_);
  auto found = recordings_.find(index);
  if (found == recordings_.end() || found->second.active) return 0;
  size_t bytes = 0;
  for (const auto& packet : found->second.packets) bytes += packet.data->unread();
  const double perSecond = bytesPerSecondOf(found->second.mode);
  if (perSecond <= 0) return 0;
  return static_cast<uint32_t>(static_cast<double>(bytes) * kMillisPerSecond / perSecond);
}

bool CLocalRecordings::erase(unsigned index) {
  std::lock_guard guard(lock_);
  return recordings_.erase(index) != 0;
}

bool CLocalRecordings::visit(unsigned index, TMicrophoneMode& mode,
                             const std::function<bool(int64_t, CBuffer<std::byte>&)>& visitor) const {
  std::lock_guard guard(lock_);
  auto found = recordings_.find(index);
  if (found == recordings_.end()) return false;
  mode = found->second.mode;
  for (const auto& packet : found->second.packets) {
    if (!visitor(packet.timestamp, *packet.data)) break;
  }
  return true;
}
