// The low-pass filter of the sample-rate converter as a bank of phases: a Kaiser-windowed sinc
// cut off just below the lower of the two Nyquist frequencies, sampled at the fractional input
// positions that output samples fall on. Where the ratio needs more phases than the bank holds,
// outputs take the nearest phase of a fine grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace details {

// Where the next output lies: its first tap's input frame (floor(its position) - taps / 2 + 1)
// and the fraction of an input frame past floor(its position), in units of 1 / outRate.
struct TFilterPosition {
  size_t firstTap = 0;
  uint64_t remainder = 0;
};

class CResampleFilter {
 public:
  CResampleFilter(uint32_t inRate, uint32_t outRate);

  // Filters `count` outputs of one channel from `history` (input frames, the position's first
  // tap counting from it) into `out`, and moves the position past them.
  void run(const float* history, TFilterPosition& position, size_t count, float* out) const;

  // Taps of each phase, a multiple of kTapBlock.
  size_t taps() const { return taps_; }
  size_t phases() const { return phases_; }
  // Output positions trail the input by this many input frames, so that every tap of an output
  // has arrived with the block that produces it.
  size_t latency() const { return taps_ / 2 + 1; }

  static constexpr size_t kTapBlock = 8;

 private:
  size_t taps_;
  size_t phases_;
  double phaseScale_;
  uint32_t outRate_;
  // Input frames per output frame: whole part and remainder in units of 1 / outRate.
  size_t step_;
  uint64_t stepRemainder_;
  std::unique_ptr<float[]> bank_;
};

}  // namespace details
