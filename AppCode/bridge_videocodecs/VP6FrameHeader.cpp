#include "bridge_videocodecs/VP6FrameHeader.h"

namespace {
constexpr uint8_t kInterFrameBit = 0x80;
constexpr uint8_t kSeparatedCoefficientsBit = 0x01;
constexpr uint8_t kFilterHeaderBits = 0x06;
constexpr size_t kCoefficientOffsetBytes = 2;
// After the two leading bytes (and the coefficient offset): coded rows, coded columns, shown
// rows, shown columns, each in macroblocks.
constexpr size_t kCodedRowsAt = 2;
constexpr size_t kShownRowsAt = 4;
constexpr int kMacroblockSize = 16;

// The rows and columns stored at `rowsAt` and the byte after it.
std::optional<TVP6DisplaySize> keyFrameSizeAt(const uint8_t* frame, size_t length, size_t rowsAt) {
  if (frame == nullptr || length < 2 || (frame[0] & kInterFrameBit) != 0) return std::nullopt;
  size_t at = 0;
  if ((frame[0] & kSeparatedCoefficientsBit) != 0 || (frame[1] & kFilterHeaderBits) == 0) at += kCoefficientOffsetBytes;
  if (length <= at + rowsAt + 1) return std::nullopt;
  const int rows = frame[at + rowsAt];
  const int columns = frame[at + rowsAt + 1];
  if (rows == 0 || columns == 0) return std::nullopt;
  return TVP6DisplaySize{columns * kMacroblockSize, rows * kMacroblockSize};
}
}  // namespace

std::optional<TVP6DisplaySize> vp6KeyFrameDisplaySize(const uint8_t* frame, size_t length) {
  return keyFrameSizeAt(frame, length, kShownRowsAt);
}

std::optional<TVP6DisplaySize> vp6KeyFrameCodedSize(const uint8_t* frame, size_t length) {
  return keyFrameSizeAt(frame, length, kCodedRowsAt);
}
