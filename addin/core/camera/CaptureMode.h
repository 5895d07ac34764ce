#pragma once
// A device's native capture mode, a mode request, and the choice of the mode that serves a
// request best: four scoring passes alternating frame rate and area, each narrowing the field.

#include <cstdint>
#include <vector>

struct CaptureMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;
    uint8_t favorArea = 0;
    uint8_t excluded = 0;  // scratch flag of the choice
};

// Modes in list order: the head (the newest) first.
using CaptureModeList = std::vector<CaptureMode>;

struct CroppedSize {
    int32_t width;
    int32_t height;
};

// The mode cut to the request's aspect ratio.
CroppedSize CropToAspect(const CaptureMode& mode, const CaptureMode& request);
// Lower is better: how far the mode's rate falls short of the request's.
float RateScore(const CaptureMode& mode, const CaptureMode& request);
// Lower is better: how far the cropped mode's area is from the request's.
float AreaScore(const CaptureMode& mode, const CaptureMode& request);
// The index of the chosen mode (the first when none wins); -1 for an empty list. Clears and sets
// the modes' excluded flags.
int32_t ChooseCaptureMode(CaptureModeList& modes, const CaptureMode& request);
