#include "audio_base/testing/Tones.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audio_testing {
namespace {
constexpr double kInt16Scale = 32767.0;
// Band edges and rhythm of the speech-like noise.
constexpr double kSpeechLowHz = 300.0;
constexpr double kSpeechHighHz = 3000.0;
constexpr double kSyllablesPerSecond = 4.0;

double onePoleCoefficient(double cutoff, unsigned rate) {
  return std::exp(-2.0 * std::numbers::pi * cutoff / rate);
}
}  // namespace

std::vector<double> tone(double frequency, unsigned rate, size_t frames, double amplitude, double phase) {
  std::vector<double> out(frames);
  for (size_t i = 0; i < frames; ++i) {
    out[i] = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate + phase);
  }
  return out;
}

std::vector<int16_t> toInt16(const std::vector<double>& samples, unsigned channels) {
  std::vector<int16_t> out(samples.size() * channels);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double v = std::clamp(std::round(samples[i] * kInt16Scale), -32768.0, 32767.0);
    for (unsigned c = 0; c < channels; ++c) out[i * channels + c] = static_cast<int16_t>(v);
  }
  return out;
}

std::vector<double> toDouble(const int16_t* samples, size_t count, size_t stride) {
  std::vector<double> out;
  out.reserve(count / stride);
  for (size_t i = 0; i + stride <= count; i += stride) out.push_back(samples[i] / kInt16Scale);
  return out;
}

std::vector<double> toDouble(const std::vector<int16_t>& samples) { return toDouble(samples.data(), samples.size()); }

std::vector<double> speechLikeNoise(unsigned rate, size_t frames, double amplitude, uint32_t seed) {
  std::vector<double> out(frames);
  const double low = onePoleCoefficient(kSpeechLowHz, rate);
  const double high = onePoleCoefficient(kSpeechHighHz, rate);
  double lowState = 0;
  double highState = 0;
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    const double white = static_cast<double>(state >> 8) / (1u << 24) * 2.0 - 1.0;
    highState = high * highState + (1.0 - high) * white;  // below 3 kHz
    lowState = low * lowState + (1.0 - low) * highState;  // what lies below 300 Hz, taken away
    const double band = highState - lowState;
    const double envelope = 0.55 + 0.45 * std::sin(2.0 * std::numbers::pi * kSyllablesPerSecond * i / rate);
    out[i] = band * envelope;
  }
  double peak = 0;
  for (double v : out) peak = std::max(peak, std::abs(v));
  if (peak > 0) {
    for (double& v : out) v *= amplitude / peak;
  }
  return out;
}

double toneAmplitude(const std::vector<double>& samples, double frequency, unsigned rate) {
  if (samples.empty()) return 0;
  const double w = 2.0 * std::numbers::pi * frequency / rate;
  const double coefficient = 2.0 * std::cos(w);
  double s1 = 0;
  double s2 = 0;
  for (double x : samples) {
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double real = s1 - s2 * std::cos(w);
  const double imaginary = s2 * std::sin(w);
  return 2.0 * std::sqrt(real * real + imaginary * imaginary) / static_cast<double>(samples.size());
}

double strongestFrequency(const std::vector<double>& samples, unsigned rate, double low, double high, double step) {
  double best = low;
  double bestAmplitude = -1;
  for (double f = low; f <= high; f += step) {
    const double a = toneAmplitude(samples, f, rate);
    if (a > bestAmplitude) {
      bestAmplitude = a;
      best = f;
    }
  }
  return best;
}

TToneFit fitTone(const std::vector<double>& samples, double frequency, unsigned rate) {
  // Normal equations of x ~ a sin + b cos + c.
  const double w = 2.0 * std::numbers::pi * frequency / rate;
  double m[3][4] = {};
  for (size_t i = 0; i < samples.size(); ++i) {
    const double basis[3] = {std::sin(w * i), std::cos(w * i), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
      m[r][3] += basis[r] * samples[i];
    }
  }
  for (int p = 0; p < 3; ++p) {
    for (int r = 0; r < 3; ++r) {
      if (r == p || m[p][p] == 0) continue;
      const double f = m[r][p] / m[p][p];
      for (int c = 0; c < 4; ++c) m[r][c] -= f * m[p][c];
    }
  }
  const double a = m[0][0] != 0 ? m[0][3] / m[0][0] : 0;
  const double b = m[1][1] != 0 ? m[1][3] / m[1][1] : 0;
  const double c = m[2][2] != 0 ? m[2][3] / m[2][2] : 0;
  double residual = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double e = samples[i] - (a * std::sin(w * i) + b * std::cos(w * i) + c);
    residual += e * e;
  }
  TToneFit fit;
  fit.amplitude = std::hypot(a, b);
  fit.residualRms = samples.empty() ? 0 : std::sqrt(residual / samples.size());
  fit.snrDb = fit.residualRms > 0 ? 20.0 * std::log10(fit.amplitude / std::sqrt(2.0) / fit.residualRms) : 1000.0;
  return fit;
}

double rms(const std::vector<double>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (double v : samples) sum += v * v;
  return std::sqrt(sum / samples.size());
}

double energyRatioDb(const std::vector<double>& numerator, const std::vector<double>& denominator) {
  double n = 0;
  double d = 0;
  for (double v : numerator) n += v * v;
  for (double v : denominator) d += v * v;
  return 10.0 * std::log10(n / d);
}

}  // namespace audio_testing
