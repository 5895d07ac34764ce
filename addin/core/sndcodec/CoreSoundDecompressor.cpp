#include "core/sndcodec/CoreSoundDecompressor.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/PlayerTrace.h"

namespace {

constexpr int kTaps = CoreSoundDecompressor::kRingFrames;
constexpr int kCentreTap = 15;
constexpr double kPi = 3.14159265;
constexpr double kSincNearZero = 1.8e-8;
constexpr double kBesselBeta = 16.0;
constexpr double kBesselTolerance = 1e-21;

// The filter cache's list and its lock; process-wide.
std::mutex g_filterLock;
ResampleFilterBank* g_filterBanks = nullptr;

double sinc(double a) { return std::fabs(a) < kSincNearZero ? 1.0 : std::sin(a) / a; }

double besselI0Window(double x) {
    const double r = 1.0 - (x / kBesselBeta) * (x / kBesselBeta);
    const double half = (kBesselBeta / 2.0) * std::sqrt(std::max(0.0, r));
    double sum = 1.0, t = 1.0;
    for (int k = 1;; ++k) {
        t = t * half / k;
        if (t * t <= kBesselTolerance * sum) break;
        sum += t * t;
    }
    return sum;
}

ResampleFilterBank* buildBank(int phases, double outputRate, double inputRate) {
    auto* bank = new ResampleFilterBank{new float[static_cast<size_t>(phases + 1) * kTaps], outputRate, inputRate,
                                        phases, nullptr};
    const double cutoff = std::min(1.0, outputRate / inputRate);
    for (int k = 0; k < phases; ++k) {
        const double f = double(k) / phases;
        double row[kTaps], sum = 0;
        for (int i = 0; i < kTaps; ++i) {
            const double x = (i - kCentreTap) - f;
            row[i] = sinc(kPi * cutoff * x) * besselI0Window(x);
            sum += row[i];
        }
        for (int i = 0; i < kTaps; ++i) bank->coefficients[k * kTaps + i] = static_cast<float>(row[i] / sum);
    }
    std::copy_n(bank->coefficients, kTaps, bank->coefficients + phases * kTaps);
    return bank;
}

}  // namespace

void CoreSoundDecompressor::Setup(CompressedSoundData* data, bool reset, bool countSamples) {
    block = data;
    readPointer = data ? data->data : nullptr;
    SetupFormat(data, reset, countSamples);
}

int CoreSoundDecompressor::Decompress(void*, int) {
    ZORVEL_ASSERT_FAILED();
    return 0;
}

int64_t CoreSoundDecompressor::Skip(int64_t frames) {
    constexpr int64_t kMostACall = int64_t{1} << 20;
    int64_t skipped = 0;
    while (skipped < frames) {
        const int n = Decompress(nullptr, static_cast<int>(std::min(frames - skipped, kMostACall)));
        if (n <= 0) break;
        skipped += n;
    }
    return skipped;
}

void CoreSoundDecompressor::SetupFormat(CompressedSoundData*, bool, bool) { ZORVEL_ASSERT_FAILED(); }

int CoreSoundDecompressor::GetResamplePhases(int rate) {
    ZORVEL_ASSERT(rate >= 0);
    switch (rate) {
    case 44100: return 0;
    case 11025:
    case 22050:
    case 88200: return 4;
    case 48000:
    case 96000: return 147;
    case 64000: return 441;
    default: return 256;
    }
}

void CoreSoundDecompressor::SelectResampleFilter(int phases, double outputRate, double inputRate) {
    std::lock_guard<std::mutex> lock(g_filterLock);
    for (ResampleFilterBank* bank = g_filterBanks; bank; bank = bank->next)
        if (bank->outputRate == outputRate && bank->inputRate == inputRate && bank->phases == phases) {
            filter = bank;
            return;
        }
    ResampleFilterBank* bank = buildBank(phases, outputRate, inputRate);
    bank->next = g_filterBanks;
    g_filterBanks = bank;
    filter = bank;
}

void CoreSoundDecompressor::FilterRing(const float* row, float* left, float* right) const {
    float l = 0, r = 0;
    for (int i = 0; i < kTaps; ++i) {
        const auto& frame = ring[static_cast<uint32_t>(ringCount + i) % kRingFrames];
        l += row[i] * frame.left;
        r += row[i] * frame.right;
    }
    *left = l;
    *right = r;
}
