#pragma once

// The rising halves of the sine and Kaiser-Bessel-derived windows, filled once per process, and
// the overlap-add of the four window sequences. x: the inverse transform's output (2048 samples,
// or eight short blocks of 256), y: the frame's 1024 output samples, o: the overlap carried from
// frame to frame. The rising part uses the previous frame's shape, the falling part the current.
struct FilterbankWindows {
    float sineLong[1024];
    float sineShort[128];
    float kbdLong[1024];
    float kbdShort[128];
};

// Fills the tables on the first call (thread-safe); returns 0.
int initFilterbankWindows();
const FilterbankWindows& filterbankWindows();

int overlapOnlyLong(const float* x, float* y, float* o, int currentShape, int previousShape);
int overlapLongStart(const float* x, float* y, float* o, int currentShape, int previousShape);
int overlapEightShort(const float* x, float* y, float* o, int currentShape, int previousShape);
int overlapLongStop(const float* x, float* y, float* o, int currentShape, int previousShape);
