#include "codecs/aac/FilterbankWindows.h"

#include <cmath>
#include <mutex>

namespace {

FilterbankWindows g_windows;

double besselI0(double y) {
    double sum = 1, term = 1;
    for (int k = 1; k < 200; ++k) {
        term *= (y / 2) / k;
        const double square = term * term;
        sum += square;
        if (square <= 1e-21 * sum) break;
    }
    return sum;
}

void fillKbd(float* table, int n, double alpha) {
    const double pi = std::acos(-1.0);
    double total = 0;
    double running[1024];
    for (int i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) / (n / 2) - 1;
        total += besselI0(pi * alpha * std::sqrt(1 - x * x));
        running[i] = total;
    }
    // The normalising sum adds the kernel's value at the window's centre, which is 1.
    const double norm = total + 1;
    for (int i = 0; i < n; ++i) table[i] = static_cast<float>(std::sqrt(running[i] / norm));
}

void fill() {
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 1024; ++i) g_windows.sineLong[i] = static_cast<float>(std::sin(pi / 2 * (i + 0.5) / 1024));
    for (int i = 0; i < 128; ++i) g_windows.sineShort[i] = static_cast<float>(std::sin(pi / 2 * (i + 0.5) / 128));
    fillKbd(g_windows.kbdLong, 1024, 4);
    fillKbd(g_windows.kbdShort, 128, 6);
}

const float* longWindow(int shape) { return shape == 1 ? g_windows.kbdLong : g_windows.sineLong; }
const float* shortWindow(int shape) { return shape == 1 ? g_windows.kbdShort : g_windows.sineShort; }

void riseLong(const float* __restrict x, float* __restrict y, const float* __restrict o, const float* __restrict w) {
    for (int i = 0; i < 1024; ++i) y[i] = x[i] * w[i] + o[i];
}

void fallLong(const float* __restrict x, float* __restrict o, const float* __restrict w) {
    for (int i = 0; i < 1024; ++i) o[i] = x[1024 + i] * w[1023 - i];
}

}  // namespace

int initFilterbankWindows() {
    static std::once_flag once;
    std::call_once(once, fill);
    return 0;
}

const FilterbankWindows& filterbankWindows() {
    initFilterbankWindows();
    return g_windows;
}

int overlapOnlyLong(const float* x, float* y, float* o, int currentShape, int previousShape) {
    riseLong(x, y, o, longWindow(previousShape));
    fallLong(x, o, longWindow(currentShape));
    return 0;
}

int overlapLongStart(const float* x, float* y, float* o, int currentShape, int previousShape) {
    riseLong(x, y, o, longWindow(previousShape));
    const float* ws = shortWindow(currentShape);
    for (int i = 0; i < 448; ++i) o[i] = x[1024 + i];
    for (int k = 0; k < 128; ++k) o[448 + k] = x[1472 + k] * ws[127 - k];
    for (int i = 576; i < 1024; ++i) o[i] = 0;
    return 0;
}

int overlapLongStop(const float* x, float* y, float* o, int currentShape, int previousShape) {
    const float* wp = shortWindow(previousShape);
    for (int i = 0; i < 448; ++i) y[i] = o[i];
    for (int k = 0; k < 128; ++k) y[448 + k] = x[448 + k] * wp[k] + o[448 + k];
    for (int i = 576; i < 1024; ++i) y[i] = x[i] + o[i];
    fallLong(x, o, longWindow(currentShape));
    return 0;
}

int overlapEightShort(const float* x, float* y, float* o, int currentShape, int previousShape) {
    const float* wp = shortWindow(previousShape);
    const float* wc = shortWindow(currentShape);
    const float* b[8];
    for (int j = 0; j < 8; ++j) b[j] = x + 256 * j;
    for (int i = 0; i < 448; ++i) y[i] = o[i];
    for (int k = 0; k < 128; ++k) y[448 + k] = o[448 + k] + b[0][k] * wp[k];
    for (int j = 1; j <= 3; ++j)
        for (int k = 0; k < 128; ++k)
            y[448 + 128 * j + k] = o[448 + 128 * j + k] + b[j - 1][128 + k] * wc[127 - k] + b[j][k] * wc[k];
    for (int k = 0; k < 64; ++k) y[960 + k] = o[960 + k] + b[3][128 + k] * wc[127 - k] + b[4][k] * wc[k];
    for (int k = 0; k < 64; ++k) o[k] = b[3][192 + k] * wc[63 - k] + b[4][64 + k] * wc[64 + k];
    for (int j = 5; j <= 7; ++j)
        for (int k = 0; k < 128; ++k) o[64 + 128 * (j - 5) + k] = b[j - 1][128 + k] * wc[127 - k] + b[j][k] * wc[k];
    for (int k = 0; k < 128; ++k) o[448 + k] = b[7][128 + k] * wc[127 - k];
    for (int i = 576; i < 1024; ++i) o[i] = 0;
    return 0;
}
