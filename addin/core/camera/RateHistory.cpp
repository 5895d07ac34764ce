#include "core/camera/RateHistory.h"

#include <cmath>

void RateHistory::Init() { Clear(); }

void RateHistory::Clear() {
    m_lastTime = 0;
    m_samples.clear();
}

void RateHistory::AddSample(int64_t amount, double window, int64_t now) {
    if (m_lastTime != 0) {
        m_samples.push_front({now - m_lastTime, amount});
    }
    m_lastTime = now;
    // Keep the newest samples up to the first position that reaches the window and has seen an
    // amount; the rest is older than the window.
    bool sawAmount = false;
    for (size_t j = 1; j <= m_samples.size(); ++j) {
        sawAmount = sawAmount || m_samples[j - 1].amount != 0;
        if (static_cast<double>(j) >= window && sawAmount) {
            m_samples.resize(j);
            break;
        }
    }
}

int64_t RateHistory::ElapsedSum() const {
    int64_t sum = 0;
    for (const Sample& sample : m_samples) sum += sample.elapsed;
    return sum;
}

void RateHistory::GetRates(double* samplesPerSecond, double* amountPerSecond) const {
    int64_t counted = 0, amounts = 0;
    for (const Sample& sample : m_samples) {
        if (sample.amount != 0) ++counted;
        amounts += sample.amount;
    }
    const int64_t sum = ElapsedSum();
    *samplesPerSecond = sum == 0 ? 0 : 1000.0 * static_cast<double>(counted) / static_cast<double>(sum);
    *amountPerSecond =
        (sum == 0 || counted == 0) ? 0 : 1000.0 * static_cast<double>(amounts) / static_cast<double>(sum);
}

double RateHistory::CurrentFps() const {
    const int64_t sum = ElapsedSum();
    if (sum == 0) return 0;
    return std::floor(static_cast<double>(m_samples.size()) * 1000.0 / static_cast<double>(sum) * 10.0) / 10.0;
}
