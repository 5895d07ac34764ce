#include "mediasdk/codec/ratestretch/StretchChannel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace mediasdk {

namespace {

constexpr int32_t kInputSamples = 3000;
constexpr int32_t kWorkSamples = 6000;
// Periods below this frequency are too long to repeat without an audible echo.
constexpr int32_t kLowestPeriodHz = 60;
constexpr double kCorrelationFloor = -1e37;
constexpr int32_t kSampleLimit = 32767;

// Raised-cosine weight of the earlier material at step q of a crossfade n samples long.
double fadeWeight(int32_t q, int32_t n) {
    return (std::cos(static_cast<double>(q) * std::numbers::pi / static_cast<double>(n)) + 1.0) * 0.5;
}

}  // namespace

StretchChannel::StretchChannel() : m_input(kInputSamples, 0.0), m_work(kWorkSamples, 0.0) {}

int32_t StretchChannel::blockLengthFor(int32_t rate) {
    m_sampleRate = rate;
    switch (rate) {
    case 8000:
    case 10000: return 270;
    case 11000:
    case 11025: return 360;
    case 12000: return 370;
    case 16000: return 510;
    case 22000:
    case 22050: return 730;
    case 44000: return 1200;
    case 44100: return 1480;
    default: return static_cast<int32_t>(rate * 0.0326530612244898);
    }
}

void StretchChannel::setBlock(int32_t outputLength, int32_t inputLength) {
    if (outputLength != m_outputLength) m_carry = 0;
    m_outputLength = std::max(outputLength, 0);
    m_inputLength = std::max(inputLength, 0);
    if (static_cast<int32_t>(m_input.size()) < m_inputLength) m_input.resize(m_inputLength);
    // The carry never exceeds the longer of the two lengths and every insertion is shorter than
    // the input, so this holds the carry, three insertions and the input.
    ensureWork(6 * static_cast<int64_t>(std::max(m_inputLength, m_outputLength)) + 16);
}

void StretchChannel::ensureWork(int64_t n) {
    if (static_cast<int64_t>(m_work.size()) < n) m_work.resize(static_cast<size_t>(n), 0.0);
}

void StretchChannel::convertInput(const int16_t* in) {
    for (int32_t i = 0; i < m_inputLength; ++i) m_input[i] = in[i];
}

double StretchChannel::autocorrelation(int32_t k, int32_t limit) const {
    const int32_t n = std::min(limit, m_inputLength - k);
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += m_input[i] * m_input[i + k];
    return sum;
}

int32_t StretchChannel::bestLag(int32_t from, int32_t to) const {
    // Lag 0 is the signal's energy and always wins; a period is at least one sample.
    from = std::max(from, 1);
    if (from >= to) return from;
    int32_t best = from;
    double bestSum = autocorrelation(from, m_inputLength);
    for (int32_t k = from + 1; k < to; ++k) {
        const double sum = autocorrelation(k, m_inputLength);
        if (sum > bestSum) {
            bestSum = sum;
            best = k;
        }
    }
    return best;
}

int32_t StretchChannel::clampLag(int32_t lag) const { return std::clamp(lag, 1, std::max(m_inputLength, 1)); }

void StretchChannel::insertPeriod(int32_t at, int32_t lag) {
    const int32_t L = m_inputLength;
    ensureWork(static_cast<int64_t>(at) + L);
    const int32_t fade = L - lag;
    for (int32_t q = 0; q < L; ++q) {
        if (q < fade) {
            const double w = fadeWeight(q, fade);
            m_work[at + q] = (1.0 - w) * m_input[q] + w * m_input[q + lag];
        } else {
            m_work[at + q] = m_input[q];
        }
    }
}

void StretchChannel::slowDown() {
    const int32_t L = m_inputLength, M = m_outputLength;
    int32_t H = m_carry;
    m_insertions[0] = m_insertions[1] = m_insertions[2] = 0;
    if (H > 0) std::memmove(m_work.data(), m_work.data() + M, sizeof(double) * H);
    const double ratio = static_cast<double>(L) / static_cast<double>(M);
    int32_t f;
    if (ratio >= 0.66)
        f = M - L - H;
    else if (ratio >= 0.61)
        f = (2 * L - M) / 2;
    else if (ratio >= 0.55)
        f = static_cast<int32_t>((2.3 * L - M) * 0.3333333333333333);
    else
        f = static_cast<int32_t>((2.8 * L - M) * 0.30303030303030304);

    if (L >= M - H) {
        ensureWork(static_cast<int64_t>(H) + L);
        std::copy(m_input.begin(), m_input.begin() + L, m_work.begin() + H);
        m_carry = H + L - M;
        return;
    }
    if (L == 0) {
        // Nothing to repeat: the carry, then silence.
        std::fill(m_work.begin() + H, m_work.begin() + M, 0.0);
        m_carry = 0;
        return;
    }

    // First insertion: one period of the input repeated.
    const int32_t N = bestLag(f, L);
    int32_t P = clampLag(m_sampleRate / N >= kLowestPeriodHz ? N : f);
    m_insertions[0] = P;
    std::copy(m_input.begin(), m_input.begin() + P, m_work.begin() + H);
    insertPeriod(H + P, P);
    if (L == P + 1) m_work[H + P] = (m_input[0] + m_input[P]) * 0.5;
    int32_t e = L + H + P - M;

    int32_t Q = 0;
    if (e < 0) {
        Q = ratio >= 0.55 ? static_cast<int32_t>(f * 1.4545454545454546) : static_cast<int32_t>(f * 1.3);
        int32_t S = bestLag(Q, L);
        if (m_sampleRate / S < kLowestPeriodHz) {
            if (L < 2) {
                S = Q;
            } else {
                // The same search over a shorter window, which favours shorter periods.
                const int32_t end = Q + L / 2;
                S = std::max(Q, 1);
                double bestSum = kCorrelationFloor;
                for (int32_t k = std::max(Q, 1); k < end && k < L; ++k) {
                    const double sum = autocorrelation(k, end - k);
                    if (sum > bestSum) {
                        bestSum = sum;
                        S = k;
                    }
                }
            }
        }
        S = clampLag(S);
        m_insertions[1] = S;
        insertPeriod(H + P + S, S);
        P += S;
        e = P + L + H - M;
    }
    if (e < 0) {
        Q = ratio >= 0.55 ? Q * 2 : static_cast<int32_t>(Q * 1.9);
        const int32_t V = clampLag(bestLag(Q, L));
        m_insertions[2] = V;
        // Three periods are nearly always enough; when they are not, the same period is repeated
        // until the block is full, so the output never holds unwritten samples.
        do {
            insertPeriod(H + P + V, V);
            P += V;
            e = P + L + H - M;
        } while (e < 0);
    }
    m_carry = e;
}

void StretchChannel::speedUp() {
    const int32_t L = m_inputLength, M = m_outputLength, H = m_carry;
    if (2 * M < H + L && H <= L) {
        // The crossfade reads H input samples from s on, so s stays at most L - H.
        const int32_t end = std::min(L - M, L - H + 1);
        int32_t s = 0;
        double best = kCorrelationFloor;
        for (int32_t k = 0; k < end; ++k) {
            double sum = 0.0;
            for (int32_t i = 0; i < H; ++i) sum += m_input[k + i] * m_work[M + i];
            if (sum > best) {
                best = sum;
                s = k;
            }
        }
        for (int32_t i = 0; i < H; ++i) {
            const double w = fadeWeight(i, H);
            m_work[i] = (1.0 - w) * m_input[s + i] + w * m_work[M + i];
        }
        ensureWork(L - s);
        std::copy(m_input.begin() + s + H, m_input.begin() + L, m_work.begin() + H);
        m_carry = L - s - M;
    } else {
        if (H > 0) std::memmove(m_work.data(), m_work.data() + M, sizeof(double) * H);
        ensureWork(static_cast<int64_t>(H) + L);
        std::copy(m_input.begin(), m_input.begin() + L, m_work.begin() + H);
        m_carry = L + H - M;
    }
}

void StretchChannel::equal() {
    const int32_t L = m_inputLength, M = m_outputLength, H = m_carry;
    if (H > 0) std::memmove(m_work.data(), m_work.data() + M, sizeof(double) * H);
    ensureWork(static_cast<int64_t>(H) + L);
    std::copy(m_input.begin(), m_input.begin() + L, m_work.begin() + H);
}

void StretchChannel::emit(int16_t* out) const {
    for (int32_t i = 0; i < m_outputLength; ++i) {
        const double v = std::trunc(m_work[i]);
        out[i] =
            static_cast<int16_t>(std::clamp(v, -static_cast<double>(kSampleLimit), static_cast<double>(kSampleLimit)));
    }
}

void StretchChannel::process(const int16_t* in, int16_t* out) {
    if (m_outputLength <= 0) return;
    convertInput(in);
    if (m_inputLength < m_outputLength)
        slowDown();
    else if (m_inputLength > m_outputLength)
        speedUp();
    else
        equal();
    emit(out);
}

}  // namespace mediasdk
