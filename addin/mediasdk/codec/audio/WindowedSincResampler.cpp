#include "mediasdk/codec/audio/WindowedSincResampler.h"

#include <algorithm>
#include <cmath>

namespace mediasdk {

namespace {

constexpr double kPi = 3.14159265;  // as the filters were designed, not full precision
constexpr double kSincEpsilon = 1.8e-8;
constexpr double kWindowBeta = 16.0;
constexpr int32_t kCentreTap = 15;

// The Kaiser window's I0 term at x taps from the centre.
double kaiser(double x) {
    const double r = 1.0 - (x / 16.0) * (x / 16.0);
    const double half = kWindowBeta / 2 * std::sqrt(std::max(r, 0.0));
    double sum = 1.0, term = 1.0;
    for (int k = 1;; ++k) {
        term = term * half / k;
        const double squared = term * term;
        sum += squared;
        if (squared <= 1e-21 * sum) break;
    }
    return sum;
}

}  // namespace

int32_t WindowedSincResampler::phasesFor(int32_t rate) {
    switch (rate) {
    case 11025:
    case 22050:
    case 88200: return 4;
    case 44100: return 0;
    case 48000:
    case 96000: return 147;
    case 64000: return 441;
    default: return 256;
    }
}

void WindowedSincResampler::design(int32_t phases, double outputRate, double inputRate) {
    if (phases <= 0 || inputRate <= 0) return;
    if (hasBank() && phases == m_bankPhases && outputRate == m_bankOutputRate && inputRate == m_bankInputRate) return;
    const double cutoff = std::min(outputRate / inputRate, 1.0);
    std::vector<float> bank(size_t(phases + 1) * kTaps);
    double phi = 0;
    for (int32_t p = 0; p < phases; ++p, phi += 1.0 / phases) {
        double taps[kTaps];
        double sum = 0;
        for (int32_t i = 0; i < kTaps; ++i) {
            const double x = (i - kCentreTap) - phi;
            const double a = cutoff * kPi * x;
            const double sinc = std::fabs(a) < kSincEpsilon ? 1.0 : std::sin(a) / a;
            taps[i] = kaiser(x) * sinc;
            sum += taps[i];
        }
        for (int32_t i = 0; i < kTaps; ++i) bank[size_t(p) * kTaps + i] = float(taps[i] / sum);
    }
    std::copy_n(bank.begin(), kTaps, bank.begin() + size_t(phases) * kTaps);
    m_filterBank.swap(bank);
    m_bankPhases = phases;
    m_bankOutputRate = outputRate;
    m_bankInputRate = inputRate;
}

void WindowedSincResampler::apply(const float* row, float* left, float* right) const {
    float l = 0, r = 0;
    for (int32_t i = 0; i < kTaps; ++i) {
        const float* frame = m_ring[(m_writeCount + i) % kTaps];
        l += row[i] * frame[0];
        r += row[i] * frame[1];
    }
    *left = l;
    *right = r;
}

void WindowedSincResampler::push(float left, float right) {
    float* slot = m_ring[m_writeCount % kTaps];
    slot[0] = left;
    slot[1] = right;
    m_writeCount = (m_writeCount + 1) % (kTaps * 0x1000000);  // stays a multiple of the ring
}

int32_t WindowedSincResampler::convert(const float* input, int32_t frames, int32_t inputRate, float* output,
                                       int32_t capacity, int32_t* consumed) {
    int32_t in = 0, out = 0;
    while (out < capacity) {
        bool starved = false;
        while (phaseAccumulator >= 0) {
            if (in == frames) {
                starved = true;
                break;
            }
            push(input[2 * in], input[2 * in + 1]);
            ++in;
            phaseAccumulator -= kOutputRate;
        }
        if (starved) break;
        if (hasBank()) {
            const double position = (phaseAccumulator + kOutputRate) * m_bankPhases / kOutputRate;
            const int32_t phase = std::clamp(int32_t(std::lround(position)), 0, m_bankPhases);
            apply(row(phase), &output[2 * out], &output[2 * out + 1]);
        } else {
            const float* newest = m_ring[(m_writeCount + kTaps - 1) % kTaps];
            output[2 * out] = newest[0];
            output[2 * out + 1] = newest[1];
        }
        phaseAccumulator += inputRate;
        ++out;
    }
    if (consumed != nullptr) *consumed = in;
    return out;
}

void WindowedSincResampler::convertToOutput(const float* input, int32_t frames, int32_t inputRate,
                                            std::vector<float>* scratch, std::vector<int16_t>* out) {
    design(phasesFor(inputRate), kOutputRate, inputRate);
    const int32_t capacity = int32_t(int64_t(frames) * kOutputRate / inputRate) + 4;
    scratch->resize(size_t(capacity) * 2);
    int32_t used = 0;
    while (used < frames) {
        int32_t consumed = 0;
        const int32_t made =
            convert(input + 2 * size_t(used), frames - used, inputRate, scratch->data(), capacity, &consumed);
        for (int32_t i = 0; i < made * 2; ++i)
            out->push_back(int16_t(std::clamp(std::lrint((*scratch)[size_t(i)] * 32768.0f), -32768L, 32767L)));
        used += consumed;
        if (consumed == 0 && made == 0) break;
    }
}

}  // namespace mediasdk
