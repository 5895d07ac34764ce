// Legacy script's numbered properties set on a display object: position, scale, alpha, visibility,
// size, rotation, and the player-wide ones that share the numbering.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerNames.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

namespace {

constexpr double kTwipsPerPixel = 20.0;
constexpr double kFixedOne = 65536.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180.0 / kPi;
constexpr double kAlphaPerPercent = 2.56;
// Scales closer than this (in 1/65536) to the current one leave the matrix alone.
constexpr int32_t kScaleTolerance = 17;
// A rotated matrix this close to the current one (fixed: 16/65536, float: 1/4096) is not stored.
constexpr double kFixedRotationTolerance = 16.0 / kFixedOne;
constexpr double kFloatRotationTolerance = 1.0 / 4096.0;
constexpr double kLargestTwips = 2147483520.0;
constexpr double kBestAbove = 1.5;

enum : int32_t {
    kX = 0,
    kY = 1,
    kXScale = CorePlayer::kXScaleProperty,
    kYScale = CorePlayer::kYScaleProperty,
    kAlpha = 6,
    kVisible = 7,
    kWidth = 8,
    kHeight = 9,
    kRotation = CorePlayer::kRotationProperty,
    kHighQuality = 16,
    kFocusRect = 17,
    kSoundBufTime = 18,
    kXMouse = 20,
    kYMouse = 21,
};
constexpr int32_t kFirstZeroProperty = 22;
constexpr int32_t kLastZeroProperty = 25;
// A scale read from the matrix is limited to what 16.16 fixed point holds.
constexpr double kLargestFixedScale = 21474836.0;

// Whether the focus of the object's display list lies on the object or inside it.
bool HoldsFocus(const SObject* object) {
    const DisplayList* list = object->GetDisplayList();
    if (list == nullptr) return false;
    for (const SObject* f : {list->focusObject, list->textFocusObject})
        if (f != nullptr && (f == object || f->HasAncestor(object))) return true;
    return false;
}

// Where a legacy text field's text begins, from its translation (twips); nothing for other
// objects. A field the script VM holds keeps its own geometry (its x is its translation).
SPOINT TextOrigin(const SObject* object) {
    SRECT bounds;
    SPOINT origin{0, 0};
    if (SObject::s_hooks.fieldBounds != nullptr && object->GetScriptObject() == nullptr &&
        SObject::s_hooks.fieldBounds(object, &bounds))
        GeomMatrix::TransformVector(object->m_matrix, SPOINT{bounds.xmin, bounds.ymin}, &origin);
    return origin;
}

int32_t ToFixed(double v) { return static_cast<int32_t>(std::clamp(v * kFixedOne, -2147483648.0, 2147483647.0)); }

// One matrix column (a, b) or (c, d) as length and angle; a column of no length keeps the axis's
// own direction.
struct Column {
    double length;
    double angle;
};

Column XColumn(const GeomMatrix& m) {
    const double length = std::hypot(m.GetA(), m.GetB());
    return {length, length == 0 ? 0.0 : std::atan2(m.GetB(), m.GetA())};
}

Column YColumn(const GeomMatrix& m) {
    const double length = std::hypot(m.GetC(), m.GetD());
    return {length, length == 0 ? kPi / 2 : std::atan2(m.GetD(), m.GetC())};
}

void Store(GeomMatrix& m, Column x, Column y) {
    m.Set(x.length * std::cos(x.angle), x.length * std::sin(x.angle), y.length * std::cos(y.angle),
          y.length * std::sin(y.angle), m.tx, m.ty);
}

// Sets one axis's scale; false when the matrix was left alone.
bool SetScale(GeomMatrix& m, bool xAxis, double percent) {
    Column x = XColumn(m), y = YColumn(m);
    Column& column = xAxis ? x : y;
    const int32_t target = ToFixed(percent / 100.0);
    if (std::abs(static_cast<int64_t>(target) - static_cast<int64_t>(ToFixed(column.length))) < kScaleTolerance)
        return false;
    column.length = target / kFixedOne;
    Store(m, x, y);
    return true;
}

// Turns the first column to the angle and the second with it (a skew is kept); false when the
// result equals the current matrix within the form's tolerance.
bool SetRotation(GeomMatrix& m, double degrees) {
    Column x = XColumn(m), y = YColumn(m);
    const double turn = degrees / kDegrees - x.angle;
    x.angle += turn;
    y.angle += turn;
    GeomMatrix turned = m;
    Store(turned, x, y);
    const double tolerance = m.IsFloat() ? kFloatRotationTolerance : kFixedRotationTolerance;
    if (std::fabs(turned.GetA() - m.GetA()) <= tolerance && std::fabs(turned.GetB() - m.GetB()) <= tolerance &&
        std::fabs(turned.GetC() - m.GetC()) <= tolerance && std::fabs(turned.GetD() - m.GetD()) <= tolerance)
        return false;
    m = turned;
    return true;
}

// Content of version 4 reads the scales and the rotation from the matrix each time.
constexpr int32_t kMatrixReadVersion = 4;

bool SameLinearPart(const GeomMatrix& m, const GeomMatrix& n) {
    return m.kind == n.kind && m.a == n.a && m.b == n.b && m.c == n.c && m.d == n.d;
}

double ScaleFromMatrix(const GeomMatrix& m, bool xAxis) {
    return std::min((xAxis ? XColumn(m) : YColumn(m)).length, kLargestFixedScale) * 100.0;
}

// The scales and the rotation script last set or saw: read again from the matrix once the
// matrix is no longer the one they belong to.
void KnowScriptTransform(SObject* object) {
    const GeomMatrix& m = object->m_matrix;
    if (object->m_scriptMatrixKnown && SameLinearPart(object->m_scriptMatrix, m)) return;
    object->m_xScale = ScaleFromMatrix(m, true);
    object->m_yScale = ScaleFromMatrix(m, false);
    object->m_rotation = XColumn(m).angle * kDegrees;
    object->m_scriptMatrix = m;
    object->m_scriptMatrixKnown = true;
}

double ReducedDegrees(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    if (degrees > 180) degrees -= 360;
    if (degrees < -180) degrees += 360;
    return degrees;
}

int32_t ColorTransformKind(const ColorTransformRecord& c) {
    const bool multiplies =
        c.aMul != ColorTransformRecord::kUnitMultiplier || c.rMul != ColorTransformRecord::kUnitMultiplier ||
        c.gMul != ColorTransformRecord::kUnitMultiplier || c.bMul != ColorTransformRecord::kUnitMultiplier;
    const bool adds = c.aAdd != 0 || c.rAdd != 0 || c.gAdd != 0 || c.bAdd != 0;
    return (multiplies ? ColorTransformRecord::kHasMultiply : 0) | (adds ? ColorTransformRecord::kHasAdd : 0);
}

}  // namespace

void CorePlayer::SetDisplayProperty(SObject* object, int32_t number, double value) {
    if (object == nullptr) return;
    // Script set the placement or the alpha: the object counts as changed by script even where
    // the value changed nothing.
    if (number == kX || number == kY || number == kXScale || number == kYScale || number == kRotation ||
        number == kAlpha) {
        object->m_flags |= SObject::kChangedByScript;
    }
    GeomMatrix& m = object->m_matrix;
    switch (number) {
    case kX:
    case kY: {
        const SPOINT origin = TextOrigin(object);
        const double place = (std::isnan(value) ? 0 : value * kTwipsPerPixel) - (number == kX ? origin.x : origin.y);
        const auto twips = static_cast<int32_t>(std::lround(std::clamp(place, -kLargestTwips, kLargestTwips)));
        int32_t& slot = number == kX ? m.tx : m.ty;
        if (slot == twips) return;
        slot = twips;
        object->Modify(SObject::kChangedPosition);
        return;
    }
    case kXScale:
    case kYScale:
    case kRotation: {
        if (!std::isfinite(value)) return;
        KnowScriptTransform(object);
        const bool changed = number == kRotation ? SetRotation(m, value) : SetScale(m, number == kXScale, value);
        (number == kXScale ? object->m_xScale : number == kYScale ? object->m_yScale : object->m_rotation) = value;
        object->m_scriptMatrix = m;
        if (changed) object->Modify(SObject::kChangedPosition);
        return;
    }
    case kAlpha: {
        const double scaled = std::isnan(value) ? 0 : std::clamp(value * kAlphaPerPercent, -32768.0, 32767.0);
        const auto alpha = static_cast<int16_t>(scaled);
        if (alpha == object->m_cxform.aMul) return;
        object->m_cxform.aMul = alpha;
        object->m_cxform.kind = ColorTransformKind(object->m_cxform);
        object->Modify(SObject::kChangedDrawing);
        return;
    }
    case kVisible: {
        const bool show = value != 0;
        if (show == ((object->m_flags & SObject::kVisible) != 0)) return;
        if (show)
            object->m_flags |= SObject::kVisible;
        else
            object->m_flags &= ~SObject::kVisible;
        // A hidden object cannot keep the keyboard focus.
        if (!show && HoldsFocus(object)) {
            DisplayList* list = object->GetDisplayList();
            list->SetFocusObject(nullptr, DisplayList::kFocusRestore, false, DisplayList::kFocusRestore);
            SRECT::SetEmpty(&list->focusRect);
            SRECT::SetEmpty(&list->tabFocusBounds);
            SRECT::SetEmpty(&list->lastTabFocusBounds);
        }
        object->Modify(SObject::kChangedDrawing);
        return;
    }
    case kWidth:
    case kHeight: {
        // Negative sizes are ignored; the size comes from scaling the object's bounds.
        if (!std::isfinite(value) || value < 0) return;
        if (s_hooks.setFieldSize != nullptr && s_hooks.setFieldSize(object, number == kWidth, value)) return;
        SRECT r;
        object->CalcBounds(&r, false);
        if (SRECT::IsEmpty(r)) return;
        const double now =
            (number == kWidth ? static_cast<double>(r.xmax) - r.xmin : static_cast<double>(r.ymax) - r.ymin) /
            kTwipsPerPixel;
        if (now <= 0) return;
        Column x = XColumn(m), y = YColumn(m);
        (number == kWidth ? x : y).length *= value / now;
        Store(m, x, y);
        object->Modify(SObject::kChangedPosition);
        return;
    }
    case kHighQuality: {
        const int32_t level = value == 0 ? kQualityLow : kQualityHigh;
        const bool bestMode = value > kBestAbove;
        if (level == quality && bestMode == best) return;
        SetQualityFields(level, bestMode, autoQuality, linearQuality);
        if (object->GetDisplayList() != nullptr) ResizeView(object->GetDisplayList(), kRedrawAll);
        return;
    }
    case kFocusRect:
        if (DisplayList* list = object->GetDisplayList()) {
            list->focusRectEnabled = value != 0;
            list->RefreshFocusRect();
        }
        return;
    case kSoundBufTime:
        if (std::isfinite(value))
            soundBufferTime = static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
        return;
    default: return;
    }
}

double CorePlayer::GetNumericProperty(SObject* object, int32_t number) {
    if (object == nullptr) return 0;
    const GeomMatrix& m = object->m_matrix;
    const auto bounds = [&](bool width) {
        SRECT r;
        object->CalcBounds(&r, false);
        if (SRECT::IsEmpty(r)) return 0.0;
        return (width ? static_cast<double>(r.xmax) - r.xmin : static_cast<double>(r.ymax) - r.ymin) / kTwipsPerPixel;
    };
    switch (number) {
    case kX: return (static_cast<double>(m.tx) + TextOrigin(object).x) / kTwipsPerPixel;
    case kY: return (static_cast<double>(m.ty) + TextOrigin(object).y) / kTwipsPerPixel;
    // Version 4 content reads them from the matrix; later content gets what script set or
    // saw last, so a mirrored scale keeps its sign and a rotation its own turn.
    case kXScale:
    case kYScale:
    case kRotation:
        if (object->GetDwzVersion() <= kMatrixReadVersion) {
            if (number != kRotation) return ScaleFromMatrix(m, number == kXScale);
            return ReducedDegrees(XColumn(m).angle * kDegrees);
        }
        KnowScriptTransform(object);
        if (number == kRotation) return ReducedDegrees(object->m_rotation);
        return number == kXScale ? object->m_xScale : object->m_yScale;
    case kAlpha: return object->m_cxform.aMul * 100.0 / ColorTransformRecord::kUnitMultiplier;
    case kVisible: return (object->m_flags & SObject::kVisible) != 0 ? 1 : 0;
    case kWidth: return bounds(true);
    case kHeight: return bounds(false);
    case kXMouse:
    case kYMouse: {
        int32_t x = lastMousePoint.x, y = lastMousePoint.y;
        GlobalToLocal(object, &x, &y, false);
        return (number == kXMouse ? x : y) / kTwipsPerPixel;
    }
    default: return number >= kFirstZeroProperty && number <= kLastZeroProperty ? 0 : 1;
    }
}

int32_t CorePlayer::GetPropertyIndex(const char* name) {
    // Every property name starts with '_': most lookups end here.
    if (name == nullptr || name[0] != '_') return -1;
    return PlayerNames::PropertyNumber(name) - 1;
}
