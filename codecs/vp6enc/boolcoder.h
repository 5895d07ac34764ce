// Boolean entropy coder, its cost-only mode and the raw bit writer of the VP6 bitstream.
#pragma once

#include <cstdint>

#include "vp6enc/vp6tables.h"

namespace vp6enc {

struct BoolCoder {
  uint32_t low;
  uint32_t range;
  int32_t count;
  uint32_t pos;
  uint8_t* buffer;
  int32_t costMode;  // set while the coder only adds up costs
  uint32_t cost;     // in 1/256 bit
  uint32_t capacity;  // bytes the buffer holds; bytes beyond it are dropped and flagged
  int32_t overflow;
};

struct RawBitWriter {
  uint32_t pos;
  int32_t free;
  uint32_t accumulator;
  uint8_t* buffer;
  uint32_t capacity;
  int32_t overflow;
};

// The coder's rare step, out of line: a carry into the bytes written.
void BoolCoderCarry(BoolCoder* bc);

// For each range of 1..255: the doublings that bring it back to 128..255, and the range after
// them. Two loads side by side are shorter than a bit scan and a shift on the chain from one
// boolean to the next.
struct NormalisingTables {
  uint8_t shift[256];
  uint8_t range[256];
};
constexpr uint32_t kLeastNormalRange = 128;
constexpr NormalisingTables MakeNormalisingTables() {
  NormalisingTables t{};
  for (uint32_t r = 1; r < 256; ++r) {
    uint8_t shift = 0;
    while ((r << shift) < kLeastNormalRange) ++shift;
    t.shift[r] = shift;
    t.range[r] = static_cast<uint8_t>(r << shift);
  }
  return t;
}
inline constexpr NormalisingTables kNormalising = MakeNormalisingTables();

// A boolean coder's state held in locals for a hot loop (one macroblock's tokens): the compiler
// keeps it in registers, where the coder itself goes through memory on every boolean.
class BoolWriter {
 public:
  explicit BoolWriter(BoolCoder* bc)
      : bc_(bc), low_(bc->low), range_(bc->range), count_(bc->count), pos_(bc->pos), buffer_(bc->buffer),
        capacity_(bc->capacity) {}
  ~BoolWriter() {
    bc_->low = low_;
    bc_->range = range_;
    bc_->count = count_;
    bc_->pos = pos_;
  }
  BoolWriter(const BoolWriter&) = delete;
  BoolWriter& operator=(const BoolWriter&) = delete;

  __attribute__((always_inline)) void Put(int bit, int probability) {
    const uint32_t split = 1 + (((range_ - 1) * static_cast<uint32_t>(probability)) >> 8);
    // Without a branch: the bits of partition data are hard to predict.
    const uint32_t one = 0u - static_cast<uint32_t>(bit != 0);
    low_ += split & one;
    range_ = split + ((range_ - 2 * split) & one);
    const int shift = kNormalising.shift[range_];
    range_ = kNormalising.range[range_];
    count_ += shift;
    if (count_ >= 0) {
      CompleteByte(shift);
    } else {
      low_ <<= shift;
    }
  }

 private:
  // A carry can only reach the bytes written when a byte completes, so it is looked for there
  // alone; `offset` doublings complete the byte, the rest follow it.
  void CompleteByte(int shift) {
    const int offset = shift - count_;
    if ((low_ << (offset - 1)) & 0x80000000u) {
      Carry();
    }
    if (pos_ < capacity_) {
      buffer_[pos_] = static_cast<uint8_t>(low_ >> (24 - offset));
    } else {
      bc_->overflow = 1;
    }
    ++pos_;
    low_ = ((low_ << offset) & 0xffffff) << count_;
    count_ -= 8;
  }
  void Carry() {
    bc_->pos = pos_;
    BoolCoderCarry(bc_);
  }

  BoolCoder* bc_;
  uint32_t low_;
  uint32_t range_;
  int32_t count_;
  uint32_t pos_;
  uint8_t* buffer_;
  uint32_t capacity_;
};

// The body of VP6_EncodeBool, inline for the writers of partition data.
inline void EncodeBoolInline(BoolCoder* bc, int bit, int probability) {
  BoolWriter writer(bc);
  writer.Put(bit, probability);
}

void VP6_StartEncode(BoolCoder* bc, uint8_t* buffer, uint32_t capacity);
void VP6_EncodeBool(BoolCoder* bc, int bit, int probability);
// Cost mode: adds the boolean's cost in 1/256 bit.
inline void VP6_EncodeBool2(BoolCoder* bc, int bit, int probability) {
  bc->cost += bit ? VP6_ProbCost[255 - probability] : VP6_ProbCost[probability];
}
void VP6_StopEncode(BoolCoder* bc);
void AddBitsToBuffer(BoolCoder* bc, uint32_t value, int n);

// Codes through the coder or, in cost mode, adds the cost; what every writer of partition data calls.
inline void EncodeBoolOrCost(BoolCoder* bc, int bit, int probability) {
  if (bc->costMode) {
    VP6_EncodeBool2(bc, bit, probability);
  } else {
    EncodeBoolInline(bc, bit, probability);
  }
}

void InitAddRawBitsToBuffer(RawBitWriter* w, uint8_t* buffer, uint32_t capacity);
void AddRawBitsToBuffer(RawBitWriter* w, uint32_t value, int n);
void EndAddRawBitsToBuffer(RawBitWriter* w);
void WriteLongToBuffer(RawBitWriter* w);

}  // namespace vp6enc
