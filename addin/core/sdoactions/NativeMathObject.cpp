#include "core/sdoactions/NativeMathObject.h"

#include <cmath>

#include "core/CoreMath.h"
#include "core/RandomState.h"
#include "core/sdoactions/ActionInterpreter.h"

namespace {

enum MathMethod : int32_t {
    kAbs = 0,
    kMin,
    kMax,
    kSin,
    kCos,
    kAtan2,
    kTan,
    kExp,
    kLog,
    kSqrt,
    kRound,
    kRandom,
    kFloor,
    kCeil,
    kAtan,
    kAsin,
    kAcos,
    kPow,
    kIsNaN,
    kIsFinite,
};

// 2^-31: a 31-bit random integer as a fraction of one.
constexpr double kRandomScale = 1.0 / 2147483648.0;

// The engine's random stream; every player shares it, and it is only used on the main thread.
RandomState& SharedRandom() {
    static RandomState state;
    return state;
}

double ArgNumber(ActionInterpreter* in, const NativeCallInfo* call, int32_t i) {
    return i < call->argc ? in->ToNumber(call->args[i]) : GetNaN();
}

}  // namespace

void MathDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    const double x = ArgNumber(in, call, 0);
    const double y = ArgNumber(in, call, 1);
    double r = 0;
    switch (call->methodId) {
    case kAbs: r = std::fabs(x); break;
    case kMin:
    case kMax:
        if (call->argc == 0)
            r = call->methodId == kMin ? CoreMath::Infinity() : -CoreMath::Infinity();
        else if (IsNaN(x) || IsNaN(y))
            r = GetNaN();
        else
            r = call->methodId == kMin ? (x < y ? x : y) : (x > y ? x : y);
        break;
    case kSin: r = std::sin(x); break;
    case kCos: r = std::cos(x); break;
    case kAtan2: r = std::atan2(x, y); break;
    case kTan: r = std::tan(x); break;
    case kExp: r = std::exp(x); break;
    case kLog: r = std::log(x); break;
    case kSqrt: r = std::sqrt(x); break;
    case kRound: r = std::floor(x + 0.5); break;
    case kRandom: r = RandomNext(&SharedRandom()) * kRandomScale; break;
    case kFloor: r = std::floor(x); break;
    case kCeil: r = std::ceil(x); break;
    case kAtan: r = std::atan(x); break;
    case kAsin: r = std::asin(x); break;
    case kAcos: r = std::acos(x); break;
    case kPow: r = std::pow(x, y); break;
    case kIsNaN: call->result = ScriptAtom::FromBoolean(IsNaN(x)); return;
    case kIsFinite: call->result = ScriptAtom::FromBoolean(InfinitySign(x) == 0 && !IsNaN(x)); return;
    default: return;
    }
    call->result = in->NewNumber(r);
}
