// One processing stage of PCM audio: turns an input block into the unread bytes of its output
// buffer. Stages are owned by unique pointers and used by one thread at a time.
#pragma once

#include "audio_base/AudioFormat.h"
#include "audio_base/Buffer.h"

#include <cstddef>

class IAudioManipulator {
 public:
  virtual ~IAudioManipulator() = default;
  // False when the stage refuses the block's format; the output is then not meaningful.
  virtual bool manipulate(TAudioBlockView input, CBuffer<std::byte>* output) = 0;
};
