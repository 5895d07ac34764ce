#include "vp6enc/boolcoder.h"

#include "vp6enc/vp6tables.h"

namespace vp6enc {

namespace {

void PutByte(BoolCoder* bc, uint8_t value) {
  if (bc->pos < bc->capacity) {
    bc->buffer[bc->pos] = value;
  } else {
    bc->overflow = 1;
  }
  ++bc->pos;
}

void PutRawByte(RawBitWriter* w, uint8_t value) {
  if (w->pos < w->capacity) {
    w->buffer[w->pos] = value;
  } else {
    w->overflow = 1;
  }
  ++w->pos;
}

// A carry out of low walks back over the bytes already written.
void PropagateCarry(BoolCoder* bc) {
  int64_t x = static_cast<int64_t>(bc->pos < bc->capacity ? bc->pos : bc->capacity) - 1;
  while (x >= 0 && bc->buffer[x] == 0xff) {
    bc->buffer[x] = 0;
    --x;
  }
  if (x >= 0) {
    ++bc->buffer[x];
  }
}

}  // namespace

void VP6_StartEncode(BoolCoder* bc, uint8_t* buffer, uint32_t capacity) {
  bc->capacity = capacity;
  bc->overflow = 0;
  bc->low = 0;
  bc->range = 255;
  bc->count = -24;
  bc->pos = 0;
  bc->buffer = buffer;
  bc->cost = 0;
}

void BoolCoderCarry(BoolCoder* bc) { PropagateCarry(bc); }

void VP6_EncodeBool(BoolCoder* bc, int bit, int probability) { EncodeBoolInline(bc, bit, probability); }

void AddBitsToBuffer(BoolCoder* bc, uint32_t value, int n) {
  for (int bit = n - 1; bit >= 0; --bit) {
    EncodeBoolOrCost(bc, (value >> bit) & 1, 128);
  }
}

void VP6_StopEncode(BoolCoder* bc) {
  // The pending bits sit in low's top 24 + count bits; a set bit just above them is a carry.
  const int shift = -bc->count;
  const uint64_t wide = static_cast<uint64_t>(bc->low) << shift;
  if (wide & (uint64_t{1} << 32)) {
    PropagateCarry(bc);
  }
  const uint32_t low = static_cast<uint32_t>(wide);
  for (int i = 0; i < 4; ++i) {
    PutByte(bc, static_cast<uint8_t>(low >> (24 - 8 * i)));
  }
  PutByte(bc, 0);
}

void InitAddRawBitsToBuffer(RawBitWriter* w, uint8_t* buffer, uint32_t capacity) {
  w->capacity = capacity;
  w->overflow = 0;
  w->pos = 0;
  w->free = 32;
  w->accumulator = 0;
  w->buffer = buffer;
}

void WriteLongToBuffer(RawBitWriter* w) {
  for (int i = 0; i < 4; ++i) {
    PutRawByte(w, static_cast<uint8_t>(w->accumulator >> (24 - 8 * i)));
  }
}

void AddRawBitsToBuffer(RawBitWriter* w, uint32_t value, int n) {
  w->free -= n;
  if (w->free >= 0) {
    // A shift by 32 is undefined; only an empty accumulator with n = 0 could ask for it.
    if (w->free < 32) {
      w->accumulator |= value << w->free;
    }
    return;
  }
  w->accumulator |= value >> (-w->free);
  WriteLongToBuffer(w);
  w->free += 32;
  w->accumulator = w->free < 32 ? value << w->free : 0;
}

void EndAddRawBitsToBuffer(RawBitWriter* w) {
  while (w->free < 32) {
    PutRawByte(w, static_cast<uint8_t>(w->accumulator >> 24));
    w->accumulator <<= 8;
    w->free += 8;
  }
  w->free = 32;
  w->accumulator = 0;
}

}  // namespace vp6enc
