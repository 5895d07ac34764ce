#include "ToneMeasure.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace audiotesting {

std::vector<int16_t> ReadS16(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

double DominantHz(const std::vector<int16_t>& samples, int rate, double fromHz, double toHz) {
  double best = 0;
  double bestPower = -1;
  for (double hz = fromHz; hz <= toHz; hz += 1) {
    const double w = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double a = 0;
    double b = 0;
    for (int16_t v : samples) {
      const double y = v + w * a - b;
      b = a;
      a = y;
    }
    const double power = a * a + b * b - w * a * b;
    if (power > bestPower) {
      bestPower = power;
      best = hz;
    }
  }
  return best;
}

double Rms(const std::vector<int16_t>& samples) {
  double squares = 0;
  for (int16_t v : samples) squares += double(v) * v;
  return samples.empty() ? 0 : std::sqrt(squares / double(samples.size()));
}

int QuietWindows(const std::vector<int16_t>& samples, int rate, double floor) {
  const size_t window = size_t(rate) / 100;
  int quiet = 0;
  for (size_t w = 0; window > 0 && w + window <= samples.size(); w += window) {
    double e = 0;
    for (size_t i = w; i < w + window; ++i) e += double(samples[i]) * samples[i];
    if (std::sqrt(e / double(window)) < floor) ++quiet;
  }
  return quiet;
}

}  // namespace audiotesting
