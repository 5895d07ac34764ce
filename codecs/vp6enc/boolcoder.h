// Boolean entropy coder, its cost-only mode and the raw bit writer of the VP6 bitstream.
#pragma once

#include <cstdint>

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

// The coder's rare steps, out of line: a finished byte, and a carry into the bytes written.
void BoolCoderPutByte(BoolCoder* bc, uint8_t value);
void BoolCoderCarry(BoolCoder* bc);

// The body of VP6_EncodeBool, inline for the packers' token loops.
inline void EncodeBoolInline(BoolCoder* bc, int bit, int probability) {
  const uint32_t split = 1 + (((bc->range - 1) * static_cast<uint32_t>(probability)) >> 8);
  uint32_t range = split;
  uint32_t low = bc->low;
  if (bit) {
    low += split;
    range = bc->range - split;
  }
  while (range < 128) {
    if (low & 0x80000000u) {
      BoolCoderCarry(bc);
    }
    range <<= 1;
    low <<= 1;
    if (++bc->count == 0) {
      BoolCoderPutByte(bc, static_cast<uint8_t>(low >> 24));
      low &= 0xffffff;
      bc->count = -8;
    }
  }
  bc->low = low;
  bc->range = range;
}

void VP6_StartEncode(BoolCoder* bc, uint8_t* buffer, uint32_t capacity);
void VP6_EncodeBool(BoolCoder* bc, int bit, int probability);
void VP6_EncodeBool2(BoolCoder* bc, int bit, int probability);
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
