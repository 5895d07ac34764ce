#include <algorithm>
#include <cstdlib>

#include "codecs/speech/SpeechCodec.h"
#include "codecs/speech/SpeechTables.h"

namespace {

constexpr int kBudget = 198;
constexpr int kReciprocal = 4228;  // Q15 of 1/124 at exponent 19
constexpr int kMaxRounds = 20;

int16_t to16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

int32_t shiftLeft32(int32_t v, int n) { return static_cast<int32_t>(static_cast<uint32_t>(v) << n); }

// Shift left by n when n is not negative, else arithmetically right; 16 bits kept.
int16_t shift16(int32_t v, int n) { return to16(n >= 0 ? shiftLeft32(v, n) : v >> std::min(-n, 31)); }

// Left shifts that bring |v| to at least 2^30 (v not 0).
int headroom(int32_t v) {
    int64_t a = std::llabs(static_cast<int64_t>(v));
    int n = 0;
    while (a < (int64_t{1} << 30)) {
        a <<= 1;
        ++n;
    }
    return n;
}

struct Allocation {
    int16_t v[kSpeechCoded];
    int q;

    int bitsAt(int k, int16_t offset) const {
        if (v[k] < offset) return 0;
        const int32_t b = (int32_t(v[k]) - offset + (int32_t{1} << (q - 1))) >> q;
        return std::min(kSpeechMaxBits, b);
    }
    int total(int16_t offset) const {
        int sum = 0;
        for (int k = 0; k < kSpeechCoded; ++k) sum += bitsAt(k, offset);
        return sum;
    }
};

}  // namespace

int speechBitAllocation(const float* energies, int* bits) {
    Allocation a;
    int32_t m = 0;
    for (int k = 0; k < kSpeechCoded; ++k) m = std::max(m, static_cast<int32_t>(energies[k]));
    int h;
    if (m == 0) {
        h = 31;
        for (int k = 0; k < kSpeechCoded; ++k) a.v[k] = to16(shiftLeft32(static_cast<int32_t>(energies[k]), 15));
    } else {
        h = headroom(m);
        for (int k = 0; k < kSpeechCoded; ++k) a.v[k] = shift16(static_cast<int32_t>(energies[k]), h - 16);
    }
    int32_t sum = 0;
    for (int k = 0; k < kSpeechCoded; ++k) {
        a.v[k] = to16((3 * int32_t(a.v[k])) >> 2);
        sum += a.v[k];
    }
    a.q = h - 5;

    // First guess: the mean headroom over the budget, from the reciprocal of 124.
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(sum) - (static_cast<uint32_t>(kBudget) << a.q));
    int16_t offset = 0;
    if (d != 0) {
        const int doublings = headroom(d);
        const int n = a.q + doublings;
        const int32_t normalised = shiftLeft32(d, doublings);
        offset = shift16(to16(((normalised >> 16) * kReciprocal) >> 15), h + 7 - n);
    }
    int total = a.total(offset);

    if (total != kBudget) {
        int32_t diff = total - kBudget;
        int c = 0;
        while (diff < 16384 && diff > -16385) {
            diff *= 2;
            ++c;
        }
        const int16_t step = shift16(to16((kReciprocal * diff) >> 15), h - 9 - c);

        int counter = 1;
        int16_t previousOffset;
        int previousTotal;
        do {
            previousOffset = offset;
            offset = to16(offset + step);
            previousTotal = total;
            total = a.total(offset);
            ++counter;
        } while (counter < kMaxRounds && (previousTotal - kBudget) * (total - kBudget) > 0);

        if (total != kBudget) {
            int16_t upperOffset = offset, lowerOffset = previousOffset;
            int upperTotal = total, lowerTotal = previousTotal;
            if (total <= kBudget) {
                std::swap(upperOffset, lowerOffset);
                std::swap(upperTotal, lowerTotal);
            }
            while (counter < kMaxRounds && total != kBudget) {
                const int16_t mid = to16((int32_t(lowerOffset) + upperOffset) >> 1);
                total = a.total(mid);
                ++counter;
                if (total > kBudget) {
                    upperOffset = mid;
                    upperTotal = total;
                } else {
                    lowerOffset = mid;
                    lowerTotal = total;
                }
            }
            if (std::abs(upperTotal - kBudget) < std::abs(lowerTotal - kBudget)) {
                offset = upperOffset;
            } else {
                offset = lowerOffset;
            }
        }
    }

    int assigned = 0;
    for (int k = 0; k < kSpeechCoded; ++k) {
        bits[k] = a.bitsAt(k, offset);
        assigned += bits[k];
    }
    if (assigned > kBudget) {
        int running = 0, k = 0;
        while (running < kBudget) running += bits[k++];
        bits[k - 1] -= running - kBudget;
        for (; k < kSpeechCoded; ++k) bits[k] = 0;
        assigned = kBudget;
    }
    return kBudget - assigned;
}
