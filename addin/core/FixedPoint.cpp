#include "core/FixedPoint.h"

#include <cmath>
#include <limits>

namespace {
constexpr int64_t kFixedHalf = int64_t{1} << (kFixedFractionBits - 1);
}

const std::array<int32_t, kLengthRatioSteps + 2> LengthRatioTable = {
    1048576, 1048704, 1049088, 1049727, 1050622, 1051771, 1053174, 1054829, 1056736, 1058893, 1061299,
    1063951, 1066849, 1069989, 1073371, 1076991, 1080847, 1084938, 1089259, 1093808, 1098584, 1103581,
    1108799, 1114232, 1119880, 1125737, 1131801, 1138069, 1144537, 1151202, 1158060, 1165109, 1172344,
    1179762, 1187360, 1195134, 1203081, 1211198, 1219480, 1227926, 1236531, 1245292, 1254206, 1263269,
    1272479, 1281832, 1291325, 1300956, 1310720, 1320615, 1330639, 1340788, 1351059, 1361450, 1371958,
    1382581, 1393314, 1404158, 1415107, 1426161, 1437317, 1448572, 1459924, 1471371, 1482910, 1482910,
};

int32_t FixedMul(int32_t a, int32_t b) {
    // The result keeps the low 32 bits, as the runtime always has.
    return static_cast<int32_t>((int64_t{a} * b + kFixedHalf) >> kFixedFractionBits);
}

int32_t FixedDiv(int32_t a, int32_t b) { return FixedDivWide(a, b); }

int32_t FixedDivWide(int64_t a, int64_t b) {
    // One extra fraction bit, then halve with rounding away from zero. Callers keep |a| below
    // 2^46 so that the shifted dividend fits.
    const int64_t q = (a * (int64_t{1} << (kFixedFractionBits + 1))) / b;
    const int64_t magnitude = ((q < 0 ? -q : q) + 1) >> 1;
    const int64_t result = q < 0 ? -magnitude : magnitude;
    if (result > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (result < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(result);
}

int32_t RoundFloatToInt32(double value) {
    const double rounded = std::nearbyint(value);
    if (!(rounded >= static_cast<double>(std::numeric_limits<int32_t>::min())))
        return std::isnan(rounded) ? 0 : std::numeric_limits<int32_t>::min();
    if (rounded > static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}
