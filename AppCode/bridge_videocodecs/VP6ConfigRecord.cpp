#include "bridge_videocodecs/VP6ConfigRecord.h"

#include <array>
#include <cstring>

namespace details {
namespace {

constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

constexpr uint32_t kVP62 = fourcc('V', 'P', '6', '2');
constexpr char kFirstPassFile[] = "vp6.fpf";

struct TDefault {
  int32_t vp6drv::EncoderStateRecord::*field;
  int32_t value;
};

using R = vp6drv::EncoderStateRecord;
constexpr std::array kDefaults = {
    TDefault{&R::TargetBitRate, 300},
    TDefault{&R::Quality, 45},
    TDefault{&R::frameRateNumerator, 24},
    TDefault{&R::frameRateDenominator, 1},
    TDefault{&R::KeyFrameFrequency, 360},
    TDefault{&R::KeyFrameDataTarget, 200},
    TDefault{&R::AutoKeyFrameEnabled, 1},
    TDefault{&R::AutoKeyFrameThreshold, 80},
    TDefault{&R::MinimumDistanceToKeyFrame, 10},
    TDefault{&R::ForceKeyFrameEvery, 360},
    TDefault{&R::NoiseSensitivity, 0},
    TDefault{&R::AllowDF, 0},
    // A frame coded smaller than it is says so to no decoder of this encoder's streams, which
    // would show it at the smaller size: frames are coded at their own size.
    TDefault{&R::AllowSpatialResampling, 0},
    TDefault{&R::HScale, 1},
    TDefault{&R::HRatio, 1},
    TDefault{&R::VScale, 1},
    TDefault{&R::VRatio, 0},
    TDefault{&R::ScalingMode, 0},
    TDefault{&R::QuickCompress, -999},
    TDefault{&R::Speed, 7},
    TDefault{&R::FixedQ, 0},
    TDefault{&R::StartingBufferLevel, 4},
    TDefault{&R::OptimalBufferLevel, 5},
    TDefault{&R::DropFramesWaterMark, 10},
    TDefault{&R::ResampleDownWaterMark, 0},
    TDefault{&R::ResampleUpWaterMark, 0},
    TDefault{&R::OutputFrameRate, 24},
    TDefault{&R::ErrorResilientMode, 0},
    TDefault{&R::BestAllowedQ, 4},
    TDefault{&R::UnderShootPct, 95},
    TDefault{&R::MaxAllowedDatarate, 80},
    TDefault{&R::MaximumBufferSize, 6},
    TDefault{&R::TwoPassVBREnabled, 1},
    TDefault{&R::TwoPassVBRBias, 70},
    TDefault{&R::TwoPassVBRMaxSection, 200},
    TDefault{&R::TwoPassVBRMinSection, 10},
    TDefault{&R::Mode, 0},
    TDefault{&R::EndUsage, 0},
    TDefault{&R::Sharpness, 4},
    TDefault{&R::RemoveFirstPassFiles, 1},
    TDefault{&R::BufferUnitsPerSecond, 1000},
};

// The encoder's Mode for the bridge's modes 0, 1, 2.
constexpr std::array<int32_t, 3> kModes = {0, 1, 3};

}  // namespace

TVP6ConfigRecord makeVP6ConfigRecord(int32_t width, int32_t height) {
  TVP6ConfigRecord record;
  std::memset(&record, 0, sizeof(record));
  record.fields.header.variant = kVP62;
  record.fields.header.kind = vp6drv::kStateKind_Configuration;
  record.fields.width = width;
  record.fields.height = height;
  for (const TDefault& d : kDefaults) record.fields.*d.field = d.value;
  std::memcpy(record.fields.FirstPassFile, kFirstPassFile, sizeof(kFirstPassFile));
  return record;
}

int32_t vp6ModeForInitMode(int initMode) {
  return initMode >= 0 && initMode < static_cast<int>(kModes.size()) ? kModes[static_cast<size_t>(initMode)] : -1;
}

}  // namespace details
