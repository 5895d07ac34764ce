#include "vm/core/builtins/MathClass.h"

#include <cmath>

#include "vm/core/CompatFlags.h"
#include "vm/core/NumberUtils.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

namespace {
constexpr int32_t kNotAFunctionError = 1075;
constexpr int32_t kNotAConstructorError = 1076;
}  // namespace

MathClass::MathClass(VTable* cvtable) : ClassClosure(cvtable) {
    createPrototypeObject();
    m_random.seedFromClock();
}

MathClass::~MathClass() { m_random.clear(); }

ClassClosure* MathClass::create(VTable* cvtable) { return ClassClosure::createNative<MathClass>(cvtable); }

Atom MathClass::call(int32_t, Atom*) { toplevel()->throwTypeErrorId(kNotAFunctionError); }
Atom MathClass::construct(int32_t, Atom*) { toplevel()->throwTypeErrorId(kNotAConstructorError); }

double MathClass::abs(double x) { return std::fabs(x); }
double MathClass::acos(double x) { return std::acos(x); }
double MathClass::asin(double x) { return std::asin(x); }
double MathClass::atan(double x) { return std::atan(x); }
double MathClass::atan2(double y, double x) { return std::atan2(y, x); }
double MathClass::cos(double x) { return std::cos(x); }
double MathClass::exp(double x) { return std::exp(x); }
double MathClass::floor(double x) { return std::floor(x); }
double MathClass::log(double x) { return std::log(x); }
double MathClass::pow(double x, double y) { return NumberUtils::powInternal(x, y); }
double MathClass::sin(double x) { return std::sin(x); }
double MathClass::sqrt(double x) { return std::sqrt(x); }
double MathClass::tan(double x) { return std::tan(x); }

double MathClass::ceil(double x) {
    // A negative value whose ceiling is zero keeps its sign.
    const double c = std::ceil(x);
    return (c == 0 && x < 0) ? -0.0 : c;
}

double MathClass::round(double x) {
    const double below = std::floor(x);
    // x - below is exact, except for a small negative x, where it is rounded but well above 0.5.
    const double r = (x - below >= 0.5) ? below + 1 : below;
    return r == 0 ? 0.0 : r;
}

double MathClass::random() { return m_random.nextDouble(); }

namespace {

// The fold of min and max: `takes(r, v)` says whether v replaces the running result r. A NaN ends
// the fold as NaN before any later argument is converted (a conversion can run script).
template <class Takes>
double fold(ZvmCore* core, double x, double y, int32_t restCount, const Atom* rest, Takes takes) {
    if (std::isnan(x)) return x;
    if (std::isnan(y)) return y;
    double r = takes(x, y) ? y : x;
    for (int32_t i = 0; i < restCount; ++i) {
        const double v = core->number(rest[i]);
        if (std::isnan(v)) return v;
        if (takes(r, v)) r = v;
    }
    return r;
}

}  // namespace

double MathClass::min(ZvmCore* core, double x, double y, int32_t restCount, const Atom* rest) {
    return fold(core, x, y, restCount, rest,
                [](double r, double v) { return r > v || (r == v && v == 0 && std::signbit(v)); });
}

double MathClass::max(ZvmCore* core, double x, double y, int32_t restCount, const Atom* rest) {
    return fold(core, x, y, restCount, rest,
                [](double r, double v) { return r < v || (r == v && v == 0 && !std::signbit(v)); });
}

double MathClass::minOfTwo(double x, double y, bool matchingZero) {
    if (std::isnan(x)) return x;
    if (std::isnan(y)) return y;
    if (x < y) return x;
    if (matchingZero && x == 0 && y == 0 && std::signbit(x)) return x;
    return y;
}

double MathClass::maxOfTwo(double x, double y, bool matchingZero) {
    if (std::isnan(x)) return x;
    if (std::isnan(y)) return y;
    if (x > y) return x;
    if (matchingZero && x == 0 && y == 0 && !std::signbit(x)) return x;
    return y;
}

bool MathClass::matchingZero() const { return (core()->currentBugCompatibility().word0 & kMatchingZeroCompat) != 0; }

double MathClass::_min(double x, double y) { return minOfTwo(x, y, matchingZero()); }
double MathClass::_max(double x, double y) { return maxOfTwo(x, y, matchingZero()); }
