// Removes from the microphone signal what the computer's own speakers play, and suppresses
// background noise. The microphone that opens with echo cancelling creates and owns the process's
// canceller; the player finds it through a process-wide weak reference and feeds it every block
// it plays.
#pragma once

#include "audio_base/AudioFormat.h"

#include <memory>

class IEchoCanceller {
 public:
  // A new canceller, which becomes the process's (the previous one lives on while its owner
  // holds it).
  static std::shared_ptr<IEchoCanceller> createEchoCanceller(TAudioSampleType type, unsigned inRate, unsigned channels,
                                                             unsigned outRate);
  // The process's canceller while it exists.
  static std::shared_ptr<IEchoCanceller> getEchoCanceller();

  virtual ~IEchoCanceller() = default;
  // A block that was played: the reference for the echo (player's thread).
  virtual void handlePlaybackAudio(TAudioBlockView block, TAudioSampleType type, unsigned rate, unsigned channels) = 0;
  // A captured block in; the audio processed so far out, possibly empty, in the capture format at
  // the output rate; valid until the next call (microphone's thread).
  virtual TAudioBlockView handleCapturedAudio(TAudioBlockView block) = 0;
  // Milliseconds of extra delay the player is asked for.
  virtual unsigned requiredArtificialDelay() const = 0;

 protected:
  // Makes `canceller` the process's canceller.
  static void setProcessCanceller(const std::shared_ptr<IEchoCanceller>& canceller);
};
