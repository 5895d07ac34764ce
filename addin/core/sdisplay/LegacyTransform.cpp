#include "core/sdisplay/LegacyTransform.h"

#include <cmath>

#include "core/FixedTrig.h"
#include "core/SPOINT.h"
#include "core/sdisplay/DisplayBounds.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kFixedBits = 16;

int32_t Truncate(double v) { return std::isnan(v) ? 0 : static_cast<int32_t>(v); }

// The 16.16 product p * q rounded half up.
int32_t FixedMul(int32_t p, int32_t q) {
    return static_cast<int32_t>((static_cast<int64_t>(p) * q + 0x8000) >> kFixedBits);
}

// Width and height of the object's bounds through its matrix, in pixels.
void SizeInPixels(const SObject* object, double* w, double* h) {
    SRECT r;
    DisplayBounds::CalcBoundsInSpace(object, object->m_matrix, &r, false, false, &object->m_matrix);
    if (SRECT::IsEmpty(r)) {
        *w = *h = 0;
        return;
    }
    *w = (static_cast<double>(r.xmax) - r.xmin) / 20.0;
    *h = (static_cast<double>(r.ymax) - r.ymin) / 20.0;
}

}  // namespace

bool LegacyTransform::FloatRules(const SObject* object) {
    return object->GetCorePlayer() != nullptr && object->GetDwzVersion() >= kFloatRulesVersion;
}

void LegacyTransform::SetMatrix(SObject* object, const GeomMatrix& matrix) {
    object->m_matrix = matrix;
    const bool hasMovie = object->m_character != nullptr && object->m_character->player != nullptr;
    if (hasMovie) {
        const int32_t version = object->GetDwzVersion();
        if (version <= 0) {
            ZORVEL_ASSERT_FAILED();
            return;
        }
        if (version < kDecomposeVersion) return;
    }
    GeomMatrix& m = object->m_matrix;
    if (!m.IsFloat()) m.ToFloat();
    object->m_rotation = 0;
    object->m_xAxisAngle = object->m_yAxisAngle = 0;
    object->m_xScale = object->m_yScale = 100;
    const float fa = GeomMatrix::BitsToFloat(m.a);
    const float fb = GeomMatrix::BitsToFloat(m.b);
    const float fc = GeomMatrix::BitsToFloat(m.c);
    const float fd = GeomMatrix::BitsToFloat(m.d);
    if (fb == 0 && fc == 0 && fd == 1.0f) {
        object->m_xScale = static_cast<double>(fa * 100.0f);
        return;
    }
    if (fa == 1.0f && fb == 0 && fc == 0) {
        object->m_yScale = static_cast<double>(fd * 100.0f);
        return;
    }
    const double a = m.GetA();
    const double b = m.GetB();
    double c = m.GetC();
    double d = m.GetD();
    object->m_xScale = std::sqrt(a * a + b * b) * 100;
    object->m_yScale = std::sqrt(c * c + d * d) * 100;
    if (a * d - b * c < 0) {
        object->m_yScale = -object->m_yScale;
        c = -c;
        d = -d;
    }
    object->m_rotation = static_cast<double>(std::atan2(static_cast<long double>(b), static_cast<long double>(a)) *
                                             180 / static_cast<long double>(kPi));
    object->m_xAxisAngle =
        FixedAtan2(static_cast<int32_t>(b * 65536), static_cast<int32_t>(a * 65536), kFixedBits, kFixedBits);
    object->m_yAxisAngle =
        FixedAtan2(static_cast<int32_t>(c * -65536), static_cast<int32_t>(d * 65536), kFixedBits, kFixedBits);
}

void LegacyTransform::UpdateLegacyTransform(SObject* object) {
    GeomMatrix& m = object->m_matrix;
    if (FloatRules(object)) {
        if (!m.IsFloat()) m.ToFloat();
        const double a = m.GetA(), b = m.GetB(), c = m.GetC(), d = m.GetD();
        object->m_xScale = std::sqrt(a * a + b * b) * 100;
        object->m_yScale = std::sqrt(c * c + d * d) * 100;
        auto scaled = [](double v, float k) { return static_cast<int32_t>(std::lround(static_cast<float>(v) * k)); };
        object->m_xAxisAngle = FixedAtan2(scaled(b, 65536.0f), scaled(a, 65536.0f), kFixedBits, kFixedBits);
        object->m_yAxisAngle = FixedAtan2(scaled(c, -65536.0f), scaled(d, 65536.0f), kFixedBits, kFixedBits);
    } else {
        if (m.IsFloat()) m.ToFixed();
        object->m_xScale = static_cast<double>(SPOINT::Length(SPOINT{m.a, m.b})) * 100 / 65536;
        object->m_yScale = static_cast<double>(SPOINT::Length(SPOINT{m.c, m.d})) * 100 / 65536;
        object->m_xAxisAngle = FixedAtan2(m.b, m.a, kFixedBits, kFixedBits);
        object->m_yAxisAngle = FixedAtan2(-m.c, m.d, kFixedBits, kFixedBits);
    }
    object->m_rotation = object->m_xAxisAngle / 65536.0;
}

void LegacyTransform::Rebuild(SObject* object) {
    const int32_t sx = Truncate(object->m_xScale / 100 * 65536);
    const int32_t sy = Truncate(object->m_yScale / 100 * 65536);
    const int32_t r = Truncate(object->m_rotation * 65536);
    const int32_t skew = object->m_yAxisAngle - object->m_xAxisAngle;
    const int32_t a = FixedMul(sx, FixedCos(r, kFixedBits, kFixedBits));
    const int32_t b = FixedMul(sx, FixedSin(r, kFixedBits, kFixedBits));
    const int32_t c = -FixedMul(sy, FixedSin(r + skew, kFixedBits, kFixedBits));
    const int32_t d = FixedMul(sy, FixedCos(r + skew, kFixedBits, kFixedBits));
    GeomMatrix& m = object->m_matrix;
    if (FloatRules(object)) {
        m.kind = GeomMatrix::kFloat;
        m.a = GeomMatrix::FloatToBits(static_cast<float>(a / 65536.0));
        m.b = GeomMatrix::FloatToBits(static_cast<float>(b / 65536.0));
        m.c = GeomMatrix::FloatToBits(static_cast<float>(c / 65536.0));
        m.d = GeomMatrix::FloatToBits(static_cast<float>(d / 65536.0));
    } else {
        m.kind = GeomMatrix::kFixed;
        m.a = a, m.b = b, m.c = c, m.d = d;
    }
}

bool LegacyTransform::SetLegacyTransformProperty(SObject* object, int32_t index, double value) {
    double w = 0;
    double h = 0;
    switch (index) {
    case kXScale: object->m_xScale = value; break;
    case kYScale: object->m_yScale = value; break;
    case kRotation: object->m_rotation = value; break;
    case kWidth:
    case kHeight: {
        // Text fields move their edges instead (their text object belongs to the text fields).
        SizeInPixels(object, &w, &h);
        // The pure rotation first, to measure the unscaled size.
        const double xs = object->m_xScale, ys = object->m_yScale;
        object->m_xScale = object->m_yScale = 100;
        Rebuild(object);
        object->m_xScale = xs, object->m_yScale = ys;
        double W = 0, H = 0;
        SizeInPixels(object, &W, &H);
        if (index == kWidth) {
            object->m_xScale = W != 0 ? value / W * 100 : 0;
            object->m_yScale = H != 0 ? h / H * 100 : 0;
        } else {
            object->m_xScale = W != 0 ? w / W * 100 : 0;
            object->m_yScale = H != 0 ? value / H * 100 : 0;
        }
        break;
    }
    default: ZORVEL_ASSERT_FAILED(); return false;
    }
    Rebuild(object);
    if (index == kWidth || index == kHeight) {
        double nw = 0, nh = 0;
        SizeInPixels(object, &nw, &nh);
        if ((index == kWidth && nw != w) || (index == kHeight && nh != h)) object->Modify(SObject::kChangedDrawing);
    } else {
        object->Modify(SObject::kChangedDrawing);
    }
    return true;
}
