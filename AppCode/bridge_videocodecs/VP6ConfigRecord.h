// The structured settings record that the VP6 encoder takes through its set-state message, with
// the values the bridge starts from.
#pragma once

#include "vp6enc/vp6driver.h"

#include <cstddef>
#include <cstdint>

namespace details {

// The encoder reads its own record at the front; the bridge always sends this many bytes.
constexpr size_t kVP6ConfigRecordSize = 2280;

struct TVP6ConfigRecord {
  vp6drv::EncoderStateRecord fields;
  std::byte tail[kVP6ConfigRecordSize - sizeof(vp6drv::EncoderStateRecord)];
};
static_assert(sizeof(TVP6ConfigRecord) == kVP6ConfigRecordSize);

// The record the bridge starts from, for frames of `width` x `height`; every other byte is 0.
TVP6ConfigRecord makeVP6ConfigRecord(int32_t width, int32_t height);

// The encoder's Mode for the bridge's mode 0, 1 or 2 (-1 for another value).
int32_t vp6ModeForInitMode(int initMode);

}  // namespace details
