// The microphone test's recordings: per microphone index, the captured blocks of the last take,
// kept in memory with their arrival times, with the take's duration and a walk over its blocks
// for playback. A take is bounded (kMaxTakeDuration); blocks beyond it are not kept.
#pragma once

#include "audio_base/Buffer.h"
#include "audio_base/MicrophoneMode.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

struct TLocalRecording {
  struct TPacket {
    int64_t timestamp = 0;  // milliseconds since the take's first block
    std::unique_ptr<CBuffer<std::byte>> data;
  };
  bool active = false;
  // The mode of the first block since the take began; all zero before.
  TMicrophoneMode mode{};
  std::list<TPacket> packets;
  size_t bytes = 0;
};

class CLocalRecordings {
 public:
  static constexpr std::chrono::seconds kMaxTakeDuration{120};

  // A new take for the index: active, the previous blocks dropped.
  void begin(unsigned index);
  // Ends the take of the index, keeping its blocks.
  void end(unsigned index);
  // Capture thread: keeps a copy of the block when the index's take is active.
  void record(unsigned index, std::pair<const std::byte*, size_t> block, const TMicrophoneMode& mode);
  // Milliseconds of audio the finished take holds; 0 without one, while active or for a mode
  // without a rate or sample size.
  uint32_t durationMs(unsigned index) const;
  // Drops the index's take; false without one.
  bool erase(unsigned index);
  // The take's mode and, under the lock, each of its blocks in order while `visit` answers
  // true; false without a take.
  bool visit(unsigned index, TMicrophoneMode& mode,
             const std::function<bool(int64_t timestamp, CBuffer<std::byte>& data)>& visitor) const;

 private:
  mutable std::mutex lock_;
  std::map<unsigned, TLocalRecording> recordings_;
  // Shared by all microphones: set at the first block of the process and of every take.
  std::optional<std::chrono::steady_clock::time_point> baseTime_;
};
