#include "codecs/g711/G711.h"

namespace {

constexpr uint8_t kAlawPositiveMask = 0xD5;
constexpr uint8_t kAlawNegativeMask = 0x55;
constexpr uint8_t kUlawPositiveMask = 0xFF;
constexpr uint8_t kUlawNegativeMask = 0x7F;
constexpr uint8_t kBeyondLastSegment = 0x7F;
constexpr int kUlawClip = 8159;
constexpr int kUlawBias = 33;
constexpr int kSignBit = 0x80;
constexpr int kSegmentShift = 4;
constexpr int kMantissaMask = 0x0F;
constexpr int kSegmentCount = 8;

constexpr int kAlawSegmentEnds[kSegmentCount] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kUlawSegmentEnds[kSegmentCount] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};

int segmentOf(int magnitude, const int (&ends)[kSegmentCount]) {
    int segment = 0;
    while (segment < kSegmentCount && magnitude > ends[segment]) ++segment;
    return segment;
}

}  // namespace

uint8_t linearToAlaw(int16_t sample) {
    int value = sample >> 3;
    uint8_t mask = kAlawPositiveMask;
    if (value < 0) {
        mask = kAlawNegativeMask;
        value = ~value;
    }
    const int segment = segmentOf(value, kAlawSegmentEnds);
    if (segment >= kSegmentCount) return static_cast<uint8_t>(kBeyondLastSegment ^ mask);
    int code = segment << kSegmentShift;
    code |= segment < 2 ? (value >> 1) & kMantissaMask : (value >> segment) & kMantissaMask;
    return static_cast<uint8_t>(code ^ mask);
}

int16_t alawToLinear(uint8_t code) {
    const int value = code ^ kAlawNegativeMask;
    const int mantissa = value & kMantissaMask;
    const int segment = (value & 0x70) >> kSegmentShift;
    int magnitude = segment == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (segment - 1);
    return static_cast<int16_t>((value & kSignBit) ? magnitude : -magnitude);
}

uint8_t linearToUlaw(int16_t sample) {
    int value = sample >> 2;
    uint8_t mask = kUlawPositiveMask;
    if (value < 0) {
        mask = kUlawNegativeMask;
        value = -value;
    }
    if (value > kUlawClip) value = kUlawClip;
    value += kUlawBias;
    const int segment = segmentOf(value, kUlawSegmentEnds);
    if (segment >= kSegmentCount) return static_cast<uint8_t>(kBeyondLastSegment ^ mask);
    const int code = (segment << kSegmentShift) | ((value >> (segment + 1)) & kMantissaMask);
    return static_cast<uint8_t>(code ^ mask);
}

int16_t ulawToLinear(uint8_t code) {
    const int value = static_cast<uint8_t>(~code);
    const int mantissa = value & kMantissaMask;
    const int segment = (value & 0x70) >> kSegmentShift;
    const int magnitude = (((mantissa << 3) + 0x84) << segment) - 0x84;
    return static_cast<int16_t>((value & kSignBit) ? -magnitude : magnitude);
}
