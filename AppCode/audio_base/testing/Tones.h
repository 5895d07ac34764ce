// Test signals and their measurement for the audio tests and benchmarks: tones, speech-like
// noise, the level of one frequency (Goertzel), the strongest frequency of a band and a
// least-squares tone fit that gives the signal-to-noise ratio whatever the delay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio_testing {

// `frames` frames of a sine of amplitude `amplitude` (full scale 1.0), the same in every channel.
std::vector<double> tone(double frequency, unsigned rate, size_t frames, double amplitude, double phase = 0.0);
std::vector<int16_t> toInt16(const std::vector<double>& samples, unsigned channels = 1);
std::vector<double> toDouble(const int16_t* samples, size_t count, size_t stride = 1);
std::vector<double> toDouble(const std::vector<int16_t>& samples);

// Noise with the long-term spectrum and syllable rhythm of speech (about 300 Hz to 3 kHz, four
// bursts a second), peak near `amplitude`; the same for the same seed.
std::vector<double> speechLikeNoise(unsigned rate, size_t frames, double amplitude, uint32_t seed);

// Amplitude of the component at `frequency` (a sine of amplitude a gives a).
double toneAmplitude(const std::vector<double>& samples, double frequency, unsigned rate);
// The frequency, on a grid of `step` Hz from `low` to `high`, with the largest amplitude.
double strongestFrequency(const std::vector<double>& samples, unsigned rate, double low, double high, double step);

struct TToneFit {
  double amplitude = 0;
  double residualRms = 0;
  // 20 log10(amplitude / sqrt(2) / residual RMS).
  double snrDb = 0;
};
// Fits a sine of the given frequency (any phase) plus an offset to the samples.
TToneFit fitTone(const std::vector<double>& samples, double frequency, unsigned rate);

double rms(const std::vector<double>& samples);
// 10 log10 of the ratio of the two signals' energies.
double energyRatioDb(const std::vector<double>& numerator, const std::vector<double>& denominator);

}  // namespace audio_testing
