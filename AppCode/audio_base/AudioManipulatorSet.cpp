#include "audio_base/AudioManipulatorSet.h"

std::unique_ptr<IAudioManipulatorSet> IAudioManipulatorSet::createManipulatorSet() {
  return std::make_unique<details::CAudioManipulatorSet>();
}

namespace details {

CAudioManipulatorSet::~CAudioManipulatorSet() {
  // The last stage first, as they were built on one another.
  while (!manipulators.empty()) manipulators.pop_back();
}

const CBuffer<std::byte>* CAudioManipulatorSet::process(TAudioBlockView block) {
  work.assign(block.first, block.second);
  for (const auto& stage : manipulators) {
    if (!stage) continue;
    scratch.clear();
    if (!stage->manipulate({work.data(), work.unread()}, &scratch)) {
      work.clear();
      break;
    }
    work.assign(scratch.data(), scratch.unread());
  }
  return &work;
}

}  // namespace details
