// A chain of audio stages run in order over each block; the owner appends the stages.
#pragma once

#include "audio_base/AudioManipulator.h"

#include <memory>
#include <vector>

class IAudioManipulatorSet {
 public:
  static std::unique_ptr<IAudioManipulatorSet> createManipulatorSet();

  virtual ~IAudioManipulatorSet() = default;
  // The chain's result, whose unread bytes stay valid until the next call or the chain's end;
  // empty when a stage refused its input. A stage's exception passes through.
  virtual const CBuffer<std::byte>* process(TAudioBlockView block) = 0;

  // In processing order; empty entries are skipped.
  std::vector<std::unique_ptr<IAudioManipulator>> manipulators;
};

namespace details {

class CAudioManipulatorSet final : public IAudioManipulatorSet {
 public:
  CAudioManipulatorSet() = default;
  ~CAudioManipulatorSet() override;
  CAudioManipulatorSet(const CAudioManipulatorSet&) = delete;
  CAudioManipulatorSet& operator=(const CAudioManipulatorSet&) = delete;

  const CBuffer<std::byte>* process(TAudioBlockView block) override;

 private:
  // The block between stages and the result.
  CBuffer<std::byte> work{0};
  // The output of the stage being run.
  CBuffer<std::byte> scratch{0};
};

}  // namespace details
