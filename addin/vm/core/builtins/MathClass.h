#pragma once
// The class object of the script class Math: no instances, only static natives, and the state of
// the pseudo-random generator behind `random` (each toplevel's Math seeds its own). Arguments
// arrive as Numbers, converted by the native thunks; the rest arguments of `min` and `max` arrive
// as atoms and are converted one at a time, so that a NaN stops the fold before the next
// argument's conversion can run script.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/RandomState.h"

class ZvmCore;

class MathClass : public ClassClosure {
public:
    explicit MathClass(VTable* cvtable);
    ~MathClass() override;
    static ClassClosure* create(VTable* cvtable);

    // Math is neither a function (TypeError 1075) nor a constructor (TypeError 1076).
    Atom call(int32_t argc, Atom* argv) override;
    Atom construct(int32_t argc, Atom* argv) override;

    static double abs(double x);
    static double acos(double x);
    static double asin(double x);
    static double atan(double x);
    static double atan2(double y, double x);
    static double ceil(double x);
    static double cos(double x);
    static double exp(double x);
    static double floor(double x);
    static double log(double x);
    static double pow(double x, double y);
    // Half-way cases go up, computed exactly (x + 0.5 in doubles rounds 0.49999999999999994 up
    // to 1 and 2^52 + 1 to 2^52 + 2); -0.5 and -0 give +0. Compiled code rounds through it too.
    static double round(double x);
    static double sin(double x);
    static double sqrt(double x);
    static double tan(double x);

    double random();
    // The folds of Math.min and Math.max (and Number's): x and y, then each rest argument in
    // order; -0 is below +0.
    static double min(ZvmCore* core, double x, double y, int32_t restCount, const Atom* rest);
    static double max(ZvmCore* core, double x, double y, int32_t restCount, const Atom* rest);
    // The two-argument forms the compiler calls; with matchingZero (compatibility bit 0x400) the
    // first of two zeros of the asked-for sign is returned as it is.
    static double minOfTwo(double x, double y, bool matchingZero);
    static double maxOfTwo(double x, double y, bool matchingZero);
    double _min(double x, double y);
    double _max(double x, double y);

    // The compatibility bit of the calling code that selects the matching zero of _min and _max.
    static constexpr uint16_t kMatchingZeroCompat = 0x0400;

private:
    bool matchingZero() const;

    RandomState m_random;
};
