#include "echo_canceller/SoliCallEchoCanceller.h"

#include "app_base/ThreadPriorityManager.h"
#include "audio_base/AudioLog.h"
#include "audio_base/AudioReformatter.h"
#include "audio_base/AudioResampler.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>

namespace {
constexpr int kEchoTailSamples =
    static_cast<int>(CSoliCallEchoCanceller::kWorkingRate / 1000 * CSoliCallEchoCanceller::kEchoTailMs);
constexpr char kThreadName[] = "EchoCanceller";
constexpr unsigned kThreadPeriodMs = 5;
constexpr unsigned kMsPerSecond = 1000;

// Converts blocks between the working format and another one (one of the two ends is the working
// format): the rate changes on the working side, where the samples are 16-bit mono.
std::unique_ptr<IAudioManipulatorSet> makeChain(TAudioSampleType fromType, unsigned fromChannels, unsigned fromRate,
                                                TAudioSampleType toType, unsigned toChannels, unsigned toRate) {
  auto chain = IAudioManipulatorSet::createManipulatorSet();
  const bool fromWorking = fromType == sampleInt16 && fromChannels == 1;
  const bool reformat = fromType != toType || fromChannels != toChannels;
  auto reformatter = [&] {
    return IAudioReformatter::createReformatter(fromType, static_cast<int>(fromChannels), toType,
                                                static_cast<int>(toChannels));
  };
  if (reformat && !fromWorking) chain->manipulators.push_back(reformatter());
  if (fromRate != toRate) {
    chain->manipulators.push_back(IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, fromRate, toRate));
  }
  if (reformat && fromWorking) chain->manipulators.push_back(reformatter());
  return chain;
}
}  // namespace

std::shared_ptr<IEchoCanceller> IEchoCanceller::createEchoCanceller(TAudioSampleType type, unsigned inRate,
                                                                    unsigned channels, unsigned outRate) {
  auto canceller = std::make_shared<CSoliCallEchoCanceller>(type, inRate, channels, outRate);
  setProcessCanceller(canceller);
  return canceller;
}

CSoliCallEchoCanceller::CSoliCallEchoCanceller(TAudioSampleType type, unsigned inRate, unsigned channels,
                                               unsigned outRate) {
  initialised_ = init();
  captureChain = makeChain(type, channels, inRate, sampleInt16, 1, kWorkingRate);
  outputChain = makeChain(sampleInt16, 1, kWorkingRate, type, channels, outRate);
  processedQueueLimit = static_cast<size_t>(outRate) * kQueueLimitMs / kMsPerSecond * bytesPerSample(type) *
                        (channels != 0 ? channels : 1);
  if (!initialised_) return;
  CAudioLog::write(TAudioLogLevel::kDebug, "Initializing Solicall: Proccessing Data Size: " + std::to_string(kFrameBytes),
                   true);
  workerThread = std::thread([this] { processingThread(); });
}

bool CSoliCallEchoCanceller::init() {
  echoState = speex_echo_state_init(static_cast<int>(kFrameSamples), kEchoTailSamples);
  preprocessState = speex_preprocess_state_init(static_cast<int>(kFrameSamples), static_cast<int>(kWorkingRate));
  if (echoState == nullptr || preprocessState == nullptr) return false;
  int rate = static_cast<int>(kWorkingRate);
  int on = 1;
  return speex_echo_ctl(echoState, SPEEX_ECHO_SET_SAMPLING_RATE, &rate) == 0 &&
         speex_preprocess_ctl(preprocessState, SPEEX_PREPROCESS_SET_ECHO_STATE, echoState) == 0 &&
         speex_preprocess_ctl(preprocessState, SPEEX_PREPROCESS_SET_DENOISE, &on) == 0;
}

CSoliCallEchoCanceller::~CSoliCallEchoCanceller() {
  if (initialised_) CAudioLog::write(TAudioLogLevel::kDebug, "Destroying Solicall", true);
  if (workerThread.joinable()) {
    {
      // Under the lock, so that the thread cannot miss the wake-up between its check and its wait.
      std::lock_guard guard(lock);
      stopRequested.exchange(true);
    }
    wakeup.notify_all();
    workerThread.join();
  }
  if (preprocessState != nullptr) speex_preprocess_state_destroy(preprocessState);
  if (echoState != nullptr) speex_echo_state_destroy(echoState);
}

void CSoliCallEchoCanceller::setFrameObserver(std::function<void()> observer) {
  auto held = observer ? std::make_shared<const std::function<void()>>(std::move(observer)) : nullptr;
  std::lock_guard guard(lock);
  frameObserver = std::move(held);
}

CSoliCallEchoCanceller::TQueueLevels CSoliCallEchoCanceller::queueLevels() {
  std::lock_guard guard(lock);
  return {playbackQueue.unread(), capturedQueue.unread(), processedQueue.unread()};
}

void CSoliCallEchoCanceller::appendBounded(CBuffer<std::byte>& queue, TAudioBlockView bytes, size_t limit) {
  queue.append(bytes.first, bytes.second);
  if (queue.unread() > limit) queue.consume(queue.unread() - limit);
}

void CSoliCallEchoCanceller::handlePlaybackAudio(TAudioBlockView block, TAudioSampleType type, unsigned rate,
                                                 unsigned channels) {
  if (!initialised_ || passThrough.load()) return;
  // The reference must be 16-bit mono at the working rate whatever the player sends, so every
  // new format gets its own conversion.
  if (!playbackChain || type != playbackType || rate != playbackRate || channels != playbackChannels) {
    playbackChain = makeChain(type, channels, rate, sampleInt16, 1, kWorkingRate);
    playbackType = type;
    playbackRate = rate;
    playbackChannels = channels;
  }
  const CBuffer<std::byte>* reference = playbackChain->process(block);
  if (reference->unread() == 0) return;
  std::lock_guard guard(lock);
  appendBounded(playbackQueue, {reference->data(), reference->unread()}, kPlaybackQueueLimit);
}

TAudioBlockView CSoliCallEchoCanceller::handleCapturedAudio(TAudioBlockView block) {
  if (!initialised_ || passThrough.load()) return block;
  const CBuffer<std::byte>* working = captureChain->process(block);
  {
    std::lock_guard guard(lock);
    const size_t limit = static_cast<size_t>(kWorkingRate) * kQueueLimitMs / kMsPerSecond * sizeof(int16_t);
    appendBounded(capturedQueue, {working->data(), working->unread()}, limit);
  }
  wakeup.notify_one();
  output.clear();
  {
    std::lock_guard guard(lock);
    if (processedQueue.unread() != 0) {
      output.assign(processedQueue.data(), processedQueue.unread());
      processedQueue.clear();
    }
  }
  if (output.unread() == 0) return {nullptr, 0};
  return {output.data(), output.unread()};
}

void CSoliCallEchoCanceller::processingThread() {
  pthread_setname_np(pthread_self(), kThreadName);
  try {
    processFrames();
  } catch (const std::exception& e) {
    passThrough.store(true);
    CAudioLog::write(TAudioLogLevel::kError, std::string("Echo canceller stopped: ") + e.what());
  } catch (...) {
    passThrough.store(true);
    CAudioLog::write(TAudioLogLevel::kError, "Echo canceller stopped");
  }
}

void CSoliCallEchoCanceller::processFrames() {
  CThreadPriorityManager priority(kThreadPeriodMs, kThreadPriorityHigh);
  int16_t reference[kFrameSamples] = {};  // silence until the first played frame
  int16_t microphone[kFrameSamples];
  int16_t processed[kFrameSamples];
  while (!stopRequested.load()) {
    {
      std::unique_lock guard(lock);
      wakeup.wait(guard, [this] { return stopRequested.load() || capturedQueue.unread() >= kFrameBytes; });
      if (stopRequested.load()) break;
      if (playbackQueue.unread() >= kFrameBytes) {
        std::memcpy(reference, playbackQueue.data(), kFrameBytes);
        playbackQueue.consume(kFrameBytes);
      }
      std::memcpy(microphone, capturedQueue.data(), kFrameBytes);
      capturedQueue.consume(kFrameBytes);
    }
    speex_echo_cancellation(echoState, microphone, reference, processed);
    speex_preprocess_run(preprocessState, processed);
    const CBuffer<std::byte>* result = outputChain->process({reinterpret_cast<const std::byte*>(processed), kFrameBytes});
    std::shared_ptr<const std::function<void()>> observer;
    {
      std::lock_guard guard(lock);
      appendBounded(processedQueue, {result->data(), result->unread()}, processedQueueLimit);
      observer = frameObserver;
    }
    if (observer) (*observer)();
  }
}
