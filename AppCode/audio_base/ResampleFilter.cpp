#include "audio_base/ResampleFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <numbers>
#include <numeric>
#include <vector>

namespace details {

namespace {

// Taps per period of the lower rate: with the Kaiser window below, a transition of about a
// fifth of the lower Nyquist frequency and a stop band 90 dB down.
constexpr double kTapsPerLowerPeriod = 64;
// Cut-off as a fraction of the lower Nyquist frequency: the pass band ends near 0.84 of it and
// the stop band starts just above it, so nothing folds back into the pass band.
constexpr double kCutoff = 0.93;
constexpr double kKaiserBeta = 8.96;
// Bank bounds for ratios that reduce to large numbers (44100 to 48000 needs 160 phases).
constexpr size_t kMaxPhases = 1024;
constexpr size_t kMaxTaps = 2048;
constexpr size_t kMaxBankFloats = size_t{1} << 18;

double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  const double quarter = x * x / 4.0;
  for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
    term *= quarter / (static_cast<double>(k) * static_cast<double>(k));
    sum += term;
  }
  return sum;
}

double sinc(double x) {
  if (std::abs(x) < 1e-12) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

size_t roundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

}  // namespace

CResampleFilter::CResampleFilter(uint32_t inRate, uint32_t outRate) {
  const uint32_t divisor = std::gcd(inRate, outRate);
  const double down = outRate < inRate ? static_cast<double>(inRate) / outRate : 1.0;
  taps_ = std::min(kMaxTaps, roundUp(static_cast<size_t>(std::ceil(kTapsPerLowerPeriod * down)), kTapBlock));
  phases_ = std::min<size_t>({outRate / divisor, kMaxPhases, std::max<size_t>(kMaxBankFloats / taps_, 1)});
  phaseScale_ = static_cast<double>(phases_) / outRate;
  outRate_ = outRate;
  step_ = inRate / outRate;
  stepRemainder_ = inRate % outRate;
  bank_ = std::make_unique<float[]>(taps_ * phases_);
  // Cut-off in cycles per input frame times two (1 is the input's Nyquist frequency).
  const double cutoff = kCutoff / down;
  const double half = static_cast<double>(taps_) / 2.0;
  const double windowScale = 1.0 / besselI0(kKaiserBeta);
  std::vector<double> phase(taps_);
  for (size_t p = 0; p < phases_; ++p) {
    const double fraction = static_cast<double>(p) / static_cast<double>(phases_);
    double sum = 0;
    for (size_t k = 0; k < taps_; ++k) {
      // Tap k lies this many input frames after the output's position.
      const double offset = static_cast<double>(k) - half + 1.0 - fraction;
      const double x = offset / half;
      const double window = x <= -1.0 || x >= 1.0 ? 0.0 : besselI0(kKaiserBeta * std::sqrt(1.0 - x * x)) * windowScale;
      phase[k] = cutoff * sinc(cutoff * offset) * window;
      sum += phase[k];
    }
    // Every phase passes a constant unchanged, so that no phase pattern rides on the signal.
    for (size_t k = 0; k < taps_; ++k) bank_[p * taps_ + k] = static_cast<float>(phase[k] / sum);
  }
}

namespace {

struct TSseDot {
  float operator()(const float* a, const float* b, size_t count) const {
    typedef float TVector __attribute__((vector_size(16)));
    TVector first{};
    TVector second{};
    for (size_t i = 0; i < count; i += 8) {
      TVector a0, a1, b0, b1;
      std::memcpy(&a0, a + i, sizeof a0);
      std::memcpy(&a1, a + i + 4, sizeof a1);
      std::memcpy(&b0, b + i, sizeof b0);
      std::memcpy(&b1, b + i + 4, sizeof b1);
      first += a0 * b0;
      second += a1 * b1;
    }
    const TVector sum = first + second;
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
  }
};

struct TAvx2Dot {
  __attribute__((target("avx2,fma"))) float operator()(const float* a, const float* b,
                                                                        size_t count) const {
    __m256 first = _mm256_setzero_ps();
    __m256 second = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
      first = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), first);
      second = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), second);
    }
    if (i < count) first = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), first);
    const __m256 sum = _mm256_add_ps(first, second);
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
    const __m128 pairs = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
  }
};

struct TRunArguments {
  const float* bank;
  size_t taps;
  size_t phases;
  double phaseScale;
  uint32_t outRate;
  size_t step;
  uint64_t stepRemainder;
};

// Inlined (flattened) into each instruction set's copy, so that successive outputs overlap in the
// pipeline.
template <typename TDot>
inline void runOutputs(const TRunArguments& f, const float* history,
                                                      TFilterPosition& position, size_t count, float* out,
                                                      TDot dot) {
  size_t first = position.firstTap;
  uint64_t remainder = position.remainder;
  for (size_t o = 0; o < count; ++o) {
    // The nearest phase; exact where the bank holds every phase the ratio needs (remainder *
    // phases / outRate is then whole). The last rounds up to phase 0 of the next frame.
    auto phase = static_cast<size_t>(static_cast<double>(remainder) * f.phaseScale + 0.5);
    const size_t at = first + (phase == f.phases ? 1 : 0);
    if (phase == f.phases) phase = 0;
    out[o] = dot(history + at, f.bank + phase * f.taps, f.taps);
    first += f.step;
    remainder += f.stepRemainder;
    if (remainder >= f.outRate) {
      remainder -= f.outRate;
      ++first;
    }
  }
  position = {first, remainder};
}

__attribute__((flatten)) void runSse(const TRunArguments& f, const float* history, TFilterPosition& position, size_t count, float* out) {
  runOutputs(f, history, position, count, out, TSseDot{});
}

__attribute__((target("avx2,fma"), flatten)) void runAvx2(const TRunArguments& f, const float* history,
                                                  TFilterPosition& position, size_t count, float* out) {
  runOutputs(f, history, position, count, out, TAvx2Dot{});
}

using TRun = void (*)(const TRunArguments&, const float*, TFilterPosition&, size_t, float*);

TRun chooseRun() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? runAvx2 : runSse;
}

const TRun kRun = chooseRun();

}  // namespace

void CResampleFilter::run(const float* history, TFilterPosition& position, size_t count, float* out) const {
  const TRunArguments arguments{bank_.get(), taps_, phases_, phaseScale_, outRate_, step_, stepRemainder_};
  kRun(arguments, history, position, count, out);
}

}  // namespace details
