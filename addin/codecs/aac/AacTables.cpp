#include "codecs/aac/AacTables.h"

#include <cmath>
#include <mutex>

int aacSamplingRate(int index) { return index >= 0 && index < 12 ? kSamplingRates[index] : 0; }

int aacSamplingIndexForRate(int rate) {
    static const int kLowerBounds[11] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};
    for (int i = 0; i < 11; ++i)
        if (rate >= kLowerBounds[i]) return i;
    return 11;
}

namespace {

AacQuantTables g_tables;

void buildTables() {
    AacQuantTables& t = g_tables;
    for (int i = 0; i < 8192; ++i) {
        // Cube root of i^4, refined by Newton steps so that the table is exact to double precision.
        const double q = static_cast<double>(i);
        const double q4 = q * q * q * q;
        double x = std::cbrt(q4);
        for (int step = 0; step < 16 && x > 0; ++step) {
            const double next = (2 * x + q4 / (x * x)) / 3;
            if (next == x) break;
            x = next;
        }
        t.pow43[i] = static_cast<float>(x);
    }
    for (int i = 0; i < 256; ++i) {
        t.gain[i] = static_cast<float>(std::pow(2.0, (i - 100) / 4.0));
        t.pow2q[i] = static_cast<float>(std::pow(2.0, i / 4.0));
    }
    t.pnsWidth[0] = 0;
    for (int w = 1; w <= 256; ++w) t.pnsWidth[w] = static_cast<float>(std::sqrt(12.0 / (4.0 * w)));
    for (int p = -100; p <= 100; ++p) t.intensity[p + 100] = static_cast<float>(std::pow(0.5, p / 4.0));
    const double halfPi = std::acos(-1.0) / 2;
    for (int res = 0; res < 2; ++res) {
        const int coefRes = res + 3;
        const double iqfac = ((1 << (coefRes - 1)) - 0.5) / halfPi;
        const double iqfacM = ((1 << (coefRes - 1)) + 0.5) / halfPi;
        for (int compress = 0; compress < 2; ++compress) {
            const int bits = coefRes - compress;
            for (int v = 0; v < 16; ++v) {
                if (v >= (1 << bits)) {
                    t.tnsCoef[res][compress][v] = 0;
                    continue;
                }
                const int s = v >= (1 << (bits - 1)) ? v - (1 << bits) : v;
                t.tnsCoef[res][compress][v] = static_cast<float>(s >= 0 ? std::sin(s / iqfac) : std::sin(s / iqfacM));
            }
        }
    }
}

}  // namespace

const AacQuantTables& aacQuantTables() {
    static std::once_flag once;
    std::call_once(once, buildTables);
    return g_tables;
}

float aacPow43(int magnitude) { return static_cast<float>(std::pow(static_cast<double>(magnitude), 4.0 / 3.0)); }
