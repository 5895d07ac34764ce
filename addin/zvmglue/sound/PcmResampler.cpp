// The PCM conversion of generated and loaded sounds.
#include "zvmglue/sound/PcmResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kTaps = 32;
constexpr int32_t kOutputRate = 44100;

double Sinc(double a) { return std::fabs(a) < 1.8e-8 ? 1.0 : std::sin(a) / a; }

// The modified Bessel function of order 0, as its power series.
double BesselI0(double y) {
    double sum = 1;
    double term = 1;
    const double q = y * y / 4;
    for (int k = 1; k < 500; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term * term < 1e-21 * sum) break;
    }
    return sum;
}

// phases + 1 rows of 32 taps; the extra row repeats row 0.
std::vector<double> FilterRows(int32_t rate, int32_t phases) {
    std::vector<double> rows(static_cast<size_t>(phases + 1) * kTaps);
    const double cutoff = std::min(1.0, static_cast<double>(kOutputRate) / rate);
    for (int32_t k = 0; k < phases; ++k) {
        const double d = static_cast<double>(k) / phases;
        double total = 0;
        double* row = &rows[static_cast<size_t>(k) * kTaps];
        for (int32_t i = 0; i < kTaps; ++i) {
            const double x = (i - 15) - d;
            const double w = std::max(0.0, 1 - (x / 16) * (x / 16));
            row[i] = Sinc(M_PI * x * cutoff) * BesselI0(8 * std::sqrt(w));
            total += row[i];
        }
        for (int32_t i = 0; i < kTaps; ++i) row[i] /= total;
    }
    std::memcpy(&rows[static_cast<size_t>(phases) * kTaps], rows.data(), kTaps * sizeof(double));
    return rows;
}

uint32_t Load32(const uint8_t* p, bool little) {
    return little ? (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24)
                  : (uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24);
}

double Sample(const PcmInput& in, int64_t index) {
    if (in.isFloat) {
        const uint32_t bits = Load32(in.bytes + 4 * index, in.littleEndian);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return std::isfinite(value) ? value * 32767.0 : (std::isnan(value) ? 0.0 : (value > 0 ? 32767.0 : -32768.0));
    }
    const uint8_t* p = in.bytes + 2 * index;
    return static_cast<int16_t>(in.littleEndian ? (p[0] | p[1] << 8) : (p[1] | p[0] << 8));
}

int16_t Clamp(double value) {
    const double r = std::nearbyint(value);
    if (!(r >= -32768)) return -32768;
    return static_cast<int16_t>(std::min(r, 32767.0));
}

}  // namespace

int64_t PcmOutputFrames(int64_t sampleCount, int32_t rate) { return rate > 0 ? sampleCount * kOutputRate / rate : 0; }

int32_t PcmFilterPhases(int32_t rate) { return rate == 11025 || rate == 22050 || rate == 88200 ? 4 : 64; }

void ConvertPcmTo44k(const PcmInput& in, int16_t* out, int64_t outFrames) {
    const bool filtered = in.rate != kOutputRate;
    const int32_t phases = PcmFilterPhases(in.rate);
    const std::vector<double> rows = filtered ? FilterRows(in.rate, phases) : std::vector<double>{};
    const int32_t channels = in.stereo ? 2 : 1;
    // A ring of the 32 latest frames; oldest at head.
    double history[2 * kTaps] = {};
    int32_t head = 0;
    int64_t next = 0;
    int64_t accumulator = 0;
    int64_t f = 0;
    for (; f < outFrames; ++f) {
        while (accumulator >= 0 && next < in.frames) {
            const double left = Sample(in, next * channels);
            history[2 * head] = left;
            history[2 * head + 1] = in.stereo ? Sample(in, next * channels + 1) : left;
            head = (head + 1) % kTaps;
            ++next;
            accumulator -= kOutputRate;
        }
        if (accumulator >= 0) break;  // the input is used up
        double left = 0;
        double right = 0;
        if (!filtered) {
            left = history[2 * head];
            right = history[2 * head + 1];
        } else {
            const auto row = std::lrint(static_cast<double>(accumulator + kOutputRate) * phases / kOutputRate);
            const double* taps = &rows[static_cast<size_t>(std::clamp<long>(row, 0, phases)) * kTaps];
            for (int32_t c = 0; c < kTaps; ++c) {
                const int32_t slot = (head + c) % kTaps;
                left += taps[c] * history[2 * slot];
                right += taps[c] * history[2 * slot + 1];
            }
        }
        out[2 * f] = Clamp(left);
        out[2 * f + 1] = Clamp(right);
        accumulator += in.rate;
    }
    if (f < outFrames) std::memset(out + 2 * f, 0, static_cast<size_t>(outFrames - f) * 4);
}
