#include "core/RateWrapper/SolaStretcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/PlayerTrace.h"

namespace {
constexpr double kMaxSample = 32767.0;
}

void SolaStretcher::SetBlockSizes(int outputSamples, int inputSamples) {
    ZORVEL_ASSERT(inputSamples <= kMaxInputBlock && inputSamples >= outputSamples);
    if (outputSamples != outBlock) pending = 0;
    outBlock = std::clamp(outputSamples, 1, kMaxInputBlock);
    inBlock = std::clamp(inputSamples, outBlock, kMaxInputBlock);
}

int SolaStretcher::ConvertBlock(const int16_t* src, int16_t* dst, int hint) {
    const int n = inBlock, m = outBlock;
    for (int i = 0; i < n; ++i) input[i] = src[i];
    int lag = 0;
    if (n == m && pending == 0) {
        std::memcpy(dst, src, sizeof(int16_t) * static_cast<size_t>(m));
        return 0;
    }
    if (n > m && 2 * m < n + pending) {
        if (hint >= 0) {
            lag = std::min(hint, n - m - 1);
        } else if (pending > 0) {
            double best = 0;
            for (int a = 0; a <= n - m - 1 && a + pending <= n; ++a) {
                double sum = 0;
                for (int k = 0; k < pending; ++k) sum += history[m + k] * input[a + k];
                if (a == 0 || sum > best) {
                    best = sum;
                    lag = a;
                }
            }
        }
        const int fade = std::min(pending, n - lag);
        for (int i = 0; i < fade; ++i) {
            const double g = (std::cos(i * std::numbers::pi / pending) + 1.0) / 2.0;
            history[i] = (1.0 - g) * input[lag + i] + g * history[m + i];
        }
        std::copy(input + fade + lag, input + n, history + fade);
        pending = n - lag - m;
    } else {
        // Not enough material to drop: the whole block follows the carried samples.
        std::memmove(history, history + m, sizeof(double) * static_cast<size_t>(pending));
        std::copy(input, input + n, history + pending);
        pending = n + pending - m;
    }
    for (int i = 0; i < m; ++i) dst[i] = static_cast<int16_t>(std::clamp(history[i], -kMaxSample, kMaxSample));
    return lag;
}
