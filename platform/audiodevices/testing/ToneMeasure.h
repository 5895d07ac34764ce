// What the integration tests measure of a recorded tone: its dominant frequency, its level and
// its gaps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace audiotesting {

// The 16-bit little-endian samples of a raw recording.
std::vector<int16_t> ReadS16(const std::filesystem::path& path);
// The frequency of the largest Goertzel power in [fromHz, toHz], in steps of 1 Hz.
double DominantHz(const std::vector<int16_t>& samples, int rate, double fromHz, double toHz);
double Rms(const std::vector<int16_t>& samples);
// Windows of 10 ms whose RMS is below `floor`.
int QuietWindows(const std::vector<int16_t>& samples, int rate, double floor);

}  // namespace audiotesting
