// The microphone handler's audio path: the consumer side of its microphones, the compressor
// threads, the activity levels for the page, and the local take with its playback.
#include "extensions/MicrophoneMgrJsExtHandler.h"

#include "app_base/Logger.h"
#include "app_base/ThreadPriorityManager.h"
#include "app_services/CefContextManager.h"
#include "app_services/CefHelper.h"
#include "app_services/TaskExecutor.h"
#include "bridge_media/AudioPacket.h"
#include "media/AudioServices.h"
#include "media_audio/CoreAudioPlayer.h"

#include <fmt/format.h>
#include <pthread.h>

#include <exception>
#include <thread>

namespace {
constexpr unsigned kAudioThreadPeriodMs = 5;
constexpr int32_t kPlaybackBits = 16;
constexpr int kSilentLevel = 0;
constexpr std::chrono::seconds kPlaybackDrainLimit{3};
// The take goes to the player one block a millisecond, not in one burst.
constexpr std::chrono::milliseconds kPlaybackFeedPause{1};
}  // namespace

std::shared_ptr<TEncoderData> CMicrophoneMgrJsExtHandler::findEncoder(unsigned index) const {
  std::lock_guard lock(encodersLock_);
  auto found = encoders_.find(index);
  return found != encoders_.end() ? found->second : nullptr;
}

std::chrono::milliseconds CMicrophoneMgrJsExtHandler::preferredDuration(const IMicrophone* microphone) const {
  if (!microphone) return kDefaultUnitDuration;
  auto data = findEncoder(microphone->getMicIdx());
  return data && data->encoder ? data->encoder->preferredUnitDuration() : kDefaultUnitDuration;
}

void CMicrophoneMgrJsExtHandler::microphoneInitialized(const IMicrophone* microphone, TMicrophoneMode mode) {
  if (!microphone) return;
  const unsigned index = microphone->getMicIdx();
  auto owned = findMicrophone(index);
  if (!owned || owned.get() != microphone) return;
  const TAudioCodec codec = gatewayMode_ ? kAudioRawPcm : microphone->getCodec();
  auto encoder = IAudioEncoder::createEncoder(codec);
  if (!encoder) {
    CLogger::logString(kLogError, fmt::format("{} no encoder for codec {}", "microphoneInitialized", static_cast<int>(codec)));
    return;
  }
  // The unit size depends on the mode, so the encoder knows it before its thread asks.
  encoder->init(mode);
  auto data = std::make_shared<TEncoderData>(std::move(encoder), IResizableBuffer::createUniqueResizableBuffer(0));
  // Read here, once: a later change of the target does not redirect the running thread.
  std::string streamId = microphone->getTargetStreamId();
  data->thread = std::thread([this, index, owned, raw = data.get(), streamId = std::move(streamId)] {
    pthread_setname_np(pthread_self(), "AudioCompressor");
    try {
      audioCompressorThread(index, owned, raw, streamId);
    } catch (const std::exception& e) {
      CLogger::logString(kLogError, fmt::format("{} {}", "AudioCompressorThread", e.what()));
    }
  });
  std::shared_ptr<TEncoderData> previous;
  {
    std::lock_guard lock(encodersLock_);
    previous = std::exchange(encoders_[index], data);
  }
  if (previous) previous->stopThread();
}

void CMicrophoneMgrJsExtHandler::handleAudioBuffer(const IMicrophone* microphone,
                                                   std::pair<const std::byte* const, size_t> block,
                                                   const TMicrophoneMode& mode) {
  if (!microphone) return;
  const unsigned index = microphone->getMicIdx();
  recordings_.record(index, {block.first, block.second}, mode);
  if (!gatewayMode_ && microphone->getTargetStreamId().empty()) return;  // recorded, not encoded
  const auto route = routes();
  if (!route.hasMeetingConnection || !route.hasMeetingConnection()) return;
  if (auto data = findEncoder(index)) data->queueAudio({block.first, block.second});
}

void CMicrophoneMgrJsExtHandler::sendSilencePacket(const IMicrophone* microphone) {
  if (!microphone) return;
  if (auto data = findEncoder(microphone->getMicIdx())) data->signalSilence();
}

void CMicrophoneMgrJsExtHandler::audioCompressorThread(unsigned index, std::shared_ptr<IMicrophone> microphone,
                                                       TEncoderData* data, const std::string& streamId) {
  CThreadPriorityManager priority(kAudioThreadPeriodMs, kThreadPriorityHigh);
  const TMicrophoneRoutes route = routes();
  const size_t unit = data->encoder->preferredRawAudioLen();
  if (unit == 0) return;
  CBuffer<std::byte> pending(0);
  CBuffer<std::byte> packet(0);
  bool silenceReported = false;
  for (;;) {
    const TEncoderData::TWork work = data->takeWork(pending, unit, silenceReported);
    if (work.stop) return;
    if (!work.silence) {
      silenceReported = false;
    } else if (!silenceReported) {
      // Once per silence: level 0 and an empty packet; then the thread waits for audio again.
      silenceReported = true;
      if (!gatewayMode_) {
        callActivityLevelCallback(index, kSilentLevel);
        packet.clear();
        if (route.sendAudioToStream) route.sendAudioToStream(streamId, packet, CefHelper::getProcessTime());
        continue;
      }
    }
    const long long timestamp = CefHelper::getProcessTime();
    if (pending.unread() < unit) continue;
    const size_t used = data->encoder->encode({pending.data(), unit}, packet);
    // A unit the encoder takes nothing of is dropped, so that the thread never turns on it.
    pending.consume(used != 0 ? used : unit);
    callActivityLevelCallback(index, microphone->activityLevel());
    if (packet.unread() == 0) continue;
    if (gatewayMode_) {
      if (route.gatewayAudio) route.gatewayAudio(packet);
    } else if (route.sendAudioToStream) {
      route.sendAudioToStream(streamId, packet, timestamp);
    }
  }
}

void CMicrophoneMgrJsExtHandler::setActivityLevelCallback(unsigned index, CefRefPtr<CefV8Value> function) {
  TCallbackDetails* details = nullptr;
  {
    std::lock_guard lock(activityLock_);
    auto& entry = activityCallbacks_[index];
    if (!entry) entry = std::make_unique<TCallbackDetails>();
    details = entry.get();
  }
  details->callback.registerCurrent(function);
}

void CMicrophoneMgrJsExtHandler::callActivityLevelCallback(unsigned index, int level) {
  TCallbackDetails* details = nullptr;
  {
    std::lock_guard lock(activityLock_);
    auto found = activityCallbacks_.find(index);
    if (found == activityCallbacks_.end()) return;
    details = found->second.get();
  }
  bool idle = false;
  if (!details->pending.compare_exchange_strong(idle, true)) return;  // one level on its way at a time
  CefRefPtr<CefTaskRunner> runner = details->callback.taskRunner();
  if (!runner) {
    details->pending = false;
    return;
  }
  CefRefPtr<CTaskExecutor> task(new CTaskExecutor([details, level] {
    CefRefPtr<CefV8Value> function = details->callback.function();
    if (function && function->IsFunction()) {
      CefContextManager guard(details->callback.context());
      if (guard.entered) function->ExecuteFunction(nullptr, {CefV8Value::CreateInt(level)});
    }
    details->pending = false;
  }));
  // A level that could not be posted does not hold back the ones after it.
  if (!runner->PostTask(task)) details->pending = false;
}

bool CMicrophoneMgrJsExtHandler::startLocalRecording(unsigned index, std::wstring_view name, bool start) {
  if (start) {
    recordings_.begin(index);
    return startMicrophone(index, name);
  }
  recordings_.end(index);
  return stopMicrophone(index, name, false);
}

uint32_t CMicrophoneMgrJsExtHandler::recordingDuration(unsigned index, std::wstring_view) {
  return recordings_.durationMs(index);
}

bool CMicrophoneMgrJsExtHandler::playLocalRecording(unsigned index, std::wstring_view) {
  if (recordings_.durationMs(index) == 0) return false;
  playback_.start([this, index] { localPlaybackThreadBody(index); });
  return true;
}

bool CMicrophoneMgrJsExtHandler::stopLocalRecordingPlayback() { return playback_.stop(); }

bool CMicrophoneMgrJsExtHandler::clearLocalRecording(unsigned index, std::wstring_view name) {
  stopMicrophone(index, name, false);
  return recordings_.erase(index);
}

void CMicrophoneMgrJsExtHandler::localPlaybackThreadBody(unsigned index) {
  TMicrophoneMode mode{};
  if (!recordings_.visit(index, mode, [](int64_t, CBuffer<std::byte>&) { return false; })) return;
  const unsigned rate = rateFromIndex(mode.rateIndex);
  const unsigned channels = channelCount(mode);
  if (rate == 0 || mode.bitsPerSample != kPlaybackBits) return;
  auto speakers = ISpeakerManager::getSpeakerManager();
  const unsigned speaker = speakers ? speakers->getDefaultDeviceIdx() : 0;
  CoreAudioPlayer player(speaker, rate, kPlaybackBits, channels, false);
  const auto duration = std::chrono::milliseconds(recordings_.durationMs(index));
  player.setLiveMode(false);
  player.start();
  CThreadPriorityManager priority(kAudioThreadPeriodMs, kThreadPriorityRealtime);
  recordings_.visit(index, mode, [&](int64_t timestamp, CBuffer<std::byte>& data) {
    if (playback_.stopRequested()) return false;
    auto packet = IAudioPacket::createFromNonOwningBuffer(data.data(), data.unread(), rate, channels, sampleInt16,
                                                          packingInterleaved);
    player.consumeAudioPacket(kPlaybackStream, std::chrono::milliseconds(timestamp), packet.get());
    std::this_thread::sleep_for(kPlaybackFeedPause);
    return true;
  });
  playback_.waitFor(duration);
  // The output starts late, so part of the take is still buffered: it plays out before the player
  // goes, within a bound.
  const auto deadline = std::chrono::steady_clock::now() + kPlaybackDrainLimit;
  for (auto left = player.bufferedDuration(kPlaybackStream);
       left.count() > 0 && std::chrono::steady_clock::now() < deadline && !playback_.stopRequested();
       left = player.bufferedDuration(kPlaybackStream)) {
    playback_.waitFor(left);
  }
  player.stop();
}
