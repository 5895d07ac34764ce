#include "core/camera/CaptureMode.h"

#include <algorithm>

namespace {

constexpr float kAreaTolerance = 58;
constexpr float kRateTolerance = 20;
constexpr float kScoreSlack = 0.001f;
constexpr int kPasses = 4;

}  // namespace

CroppedSize CropToAspect(const CaptureMode& mode, const CaptureMode& request) {
    CroppedSize size{mode.width, mode.height};
    if (request.height <= 0 || mode.height <= 0) return size;
    const float requestAspect = static_cast<float>(request.width) / static_cast<float>(request.height);
    const float modeAspect = static_cast<float>(mode.width) / static_cast<float>(mode.height);
    if (requestAspect > modeAspect) {
        size.height = static_cast<int32_t>(static_cast<float>(mode.width) / requestAspect + 0.5f);
    } else if (requestAspect < modeAspect) {
        size.width = static_cast<int32_t>(requestAspect * static_cast<float>(mode.height) + 0.5f);
    }
    return size;
}

float RateScore(const CaptureMode& mode, const CaptureMode& request) {
    const float p = static_cast<float>(mode.fps) * 100.0f / static_cast<float>(std::max(request.fps, 1));
    return p < 100 ? 100 - p : 0;
}

float AreaScore(const CaptureMode& mode, const CaptureMode& request) {
    const CroppedSize cropped = CropToAspect(mode, request);
    const int64_t requestArea = std::max<int64_t>(int64_t{request.width} * request.height, 1);
    const float r =
        static_cast<float>(int64_t{cropped.width} * cropped.height) * 100.0f / static_cast<float>(requestArea);
    if (r >= 100 && r <= 133) return r - 100;
    if (r >= 75 && r < 100) return r - 41;
    if (r <= 74) return 133 - r;
    return r - 75;
}

int32_t ChooseCaptureMode(CaptureModeList& modes, const CaptureMode& request) {
    if (modes.empty()) return -1;
    for (CaptureMode& mode : modes) mode.excluded = 0;
    int32_t chosen = -1;
    std::vector<float> scores(modes.size());
    for (int pass = 0; pass < kPasses; ++pass) {
        const bool byRate = (request.favorArea != 0) == (pass % 2 == 1);
        chosen = -1;
        float best = 0;
        for (size_t i = 0; i < modes.size(); ++i) {
            if (modes[i].excluded) continue;
            scores[i] = byRate ? RateScore(modes[i], request) : AreaScore(modes[i], request);
            if (chosen < 0 || scores[i] < best) {
                chosen = static_cast<int32_t>(i);
                best = scores[i];
            } else if (scores[i] == best) {
                const int64_t area = int64_t{modes[i].width} * modes[i].height;
                const int64_t bestArea = int64_t{modes[chosen].width} * modes[chosen].height;
                if (area < bestArea) chosen = static_cast<int32_t>(i);
            }
        }
        if (chosen < 0 || pass == kPasses - 1) break;
        const float limit = pass < 2 ? std::max(best, byRate ? kRateTolerance : kAreaTolerance) : best;
        for (size_t i = 0; i < modes.size(); ++i) {
            if (!modes[i].excluded && scores[i] > limit + kScoreSlack) modes[i].excluded = 1;
        }
    }
    return chosen < 0 ? 0 : chosen;
}
