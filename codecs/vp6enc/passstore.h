// What one coding pass of a frame leaves for the next passes of the same frame. The passes share
// the modes, vectors and reference frames, so a macroblock's residual transforms and predictions
// are the same in each, except predictions from the loop-filtered reference, whose filter limit
// follows the quantiser index; at an unchanged index the coefficients are the same too. The
// reconstruction is built once, from the pass that is kept.
#pragma once

#include <cstdint>

namespace vp6enc {

struct alignas(32) KeptMacroBlock {
  int16_t dct[6][64];           // forward transform of the residual (DC as transformed)
  int16_t prediction[6][64];    // motion-compensated predictions (blocks of predictionMask)
  int16_t coefficients[6][64];  // quantised, zig-zag order, [0] the DC residual
  int16_t rawDc[6];             // dct[b][0] before DC prediction
  int16_t reconDc[6];
  uint8_t aboveNonzero[6];  // the DC token contexts the block was coded with
  uint8_t leftNonzero[6];
  uint8_t idctClass[6];
  uint8_t predictionMask;
  uint8_t loopFilteredMask;  // blocks predicted from the loop-filtered reference
};

struct PassStore {
  KeptMacroBlock* macroBlocks;
  int32_t capacity;
  int32_t transformKept;  // every macroblock's dct, rawDc and prediction hold this frame's
  int32_t transformLimit;  // loop-filter limit of the kept loop-filtered predictions
  int32_t coefficientsQ;  // quantiser index of the kept coefficients, -1 when none
  int32_t passesByKind[4];  // coding passes of the current frame, by PassKind
};

// Room for `count` macroblocks; false (and nothing kept) when memory is short.
bool ReservePassStore(PassStore* store, int count);
void ReleasePassStore(PassStore* store);
// Forgets what an earlier frame kept.
void ResetPassStore(PassStore* store);

}  // namespace vp6enc
