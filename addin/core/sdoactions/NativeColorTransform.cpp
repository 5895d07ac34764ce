#include "core/sdoactions/NativeColorTransform.h"

#include <cmath>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kConstructor = 0;
constexpr int32_t kConcat = 1;
constexpr int32_t kFirstAccessor = 101;
constexpr int32_t kRgbGetter = 117;
constexpr int32_t kLastAccessor = 118;
constexpr int32_t kConstructorArgs = 8;

class ColorTransformData : public ScriptNativeData {
public:
    ColorTransformValues record;
};

// The accessors in id order (getter 101 + 2 i), each naming its record position.
constexpr ColorTransformValues::Position kAccessorPositions[] = {
    ColorTransformValues::kAlphaMultiplier, ColorTransformValues::kRedMultiplier,
    ColorTransformValues::kGreenMultiplier, ColorTransformValues::kBlueMultiplier,
    ColorTransformValues::kAlphaOffset,     ColorTransformValues::kRedOffset,
    ColorTransformValues::kGreenOffset,     ColorTransformValues::kBlueOffset,
};

// The constructor's argument order: the four multipliers, then the four offsets.
constexpr ColorTransformValues::Position kConstructorPositions[kConstructorArgs] = {
    ColorTransformValues::kRedMultiplier,  ColorTransformValues::kGreenMultiplier,
    ColorTransformValues::kBlueMultiplier, ColorTransformValues::kAlphaMultiplier,
    ColorTransformValues::kRedOffset,      ColorTransformValues::kGreenOffset,
    ColorTransformValues::kBlueOffset,     ColorTransformValues::kAlphaOffset,
};

ColorTransformData* DataOf(ScriptAtom value) {
    if (!value.IsObject()) return nullptr;
    ScriptObject* o = value.GetObject();
    if (o->m_type != kObjectColorTransform) return nullptr;
    return dynamic_cast<ColorTransformData*>(o->NativeData());
}

int16_t To16Bits(double value) { return static_cast<int16_t>(static_cast<uint16_t>(TruncToInt32(value))); }

void Construct(ActionInterpreter* in, NativeCallInfo* call) {
    if (!call->construct || !call->thisAtom.IsObject() || !IsPlainObject(call->thisAtom.GetObject())) return;
    auto* data = new ColorTransformData;
    if (call->argc >= kConstructorArgs) {
        for (int32_t i = 0; i < kConstructorArgs; ++i)
            data->record.values[kConstructorPositions[i]] = in->ToNumber(call->args[i]);
    } else if (call->argc == 1) {
        if (const ColorTransformData* from = DataOf(call->args[0])) data->record = from->record;
    }
    ScriptObject* self = call->thisAtom.GetObject();
    self->m_type = kObjectColorTransform;
    self->SetNativeData(data);
    self->SetNativeDestructor(&ColorTransformDestroyProc);
}

// This object's transform applied after the other's: offsets go through this object's
// multipliers.
void Concat(ColorTransformValues* self, const ColorTransformValues second) {
    for (int32_t m = 0; m < ColorTransformValues::kCount; m += 2) {
        const double mul = self->values[m], add = self->values[m + 1];
        self->values[m + 1] = second.values[m + 1] * mul + add;
        self->values[m] = mul * second.values[m];
    }
}

void Accessor(ActionInterpreter* in, NativeCallInfo* call, ColorTransformValues* record) {
    const bool getter = (call->methodId - kFirstAccessor) % 2 == 0;
    const int32_t getterId = static_cast<int32_t>(getter ? call->methodId : call->methodId - 1);
    if (getterId == kRgbGetter) {
        if (getter) {
            const uint32_t r = static_cast<uint32_t>(TruncToInt32(record->values[ColorTransformValues::kRedOffset]));
            const uint32_t g = static_cast<uint32_t>(TruncToInt32(record->values[ColorTransformValues::kGreenOffset]));
            const uint32_t b = static_cast<uint32_t>(TruncToInt32(record->values[ColorTransformValues::kBlueOffset]));
            call->result = in->NewNumber(static_cast<int32_t>((r << 16) | (g << 8) | b));
            return;
        }
        if (call->argc < 1) return;
        const uint32_t v = AtomToUInt32(in, call->args[0]);
        record->values[ColorTransformValues::kRedMultiplier] = 0;
        record->values[ColorTransformValues::kGreenMultiplier] = 0;
        record->values[ColorTransformValues::kBlueMultiplier] = 0;
        record->values[ColorTransformValues::kRedOffset] = (v >> 16) & 0xFF;
        record->values[ColorTransformValues::kGreenOffset] = (v >> 8) & 0xFF;
        record->values[ColorTransformValues::kBlueOffset] = v & 0xFF;
        return;
    }
    const ColorTransformValues::Position at = kAccessorPositions[(getterId - kFirstAccessor) / 2];
    if (getter) {
        call->result = in->NewNumber(record->values[at]);
    } else if (call->argc >= 1) {
        record->values[at] = in->ToNumber(call->args[0]);
    }
}

}  // namespace

int32_t TruncToInt32(double value) {
    if (!std::isfinite(value)) return 0;
    double m = std::fmod(std::trunc(value), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

bool ReadColorTransform(ScriptAtom value, ColorTransformValues* out) {
    const ColorTransformData* data = DataOf(value);
    if (data == nullptr) return false;
    *out = data->record;
    return true;
}

ColorTransformRecord ToColorTransformRecord(const ColorTransformValues& values) {
    using V = ColorTransformValues;
    ColorTransformRecord r;
    r.rMul = To16Bits(values.values[V::kRedMultiplier] * 256);
    r.gMul = To16Bits(values.values[V::kGreenMultiplier] * 256);
    r.bMul = To16Bits(values.values[V::kBlueMultiplier] * 256);
    r.aMul = To16Bits(values.values[V::kAlphaMultiplier] * 256);
    r.rAdd = To16Bits(values.values[V::kRedOffset]);
    r.gAdd = To16Bits(values.values[V::kGreenOffset]);
    r.bAdd = To16Bits(values.values[V::kBlueOffset]);
    r.aAdd = To16Bits(values.values[V::kAlphaOffset]);
    constexpr int16_t kUnit = ColorTransformRecord::kUnitMultiplier;
    const bool multiplies = r.rMul != kUnit || r.gMul != kUnit || r.bMul != kUnit || r.aMul != kUnit;
    const bool adds = r.rAdd != 0 || r.gAdd != 0 || r.bAdd != 0 || r.aAdd != 0;
    r.kind = (multiplies ? ColorTransformRecord::kHasMultiply : 0) | (adds ? ColorTransformRecord::kHasAdd : 0);
    return r;
}

void ColorTransformDestroyProc(ScriptObject* object, ScriptNativeData* data) {
    if (data == nullptr) return;
    object->SetNativeData(nullptr);
    delete data;
}

void ColorTransformDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    const bool setter = call->methodId > kFirstAccessor && call->methodId <= kLastAccessor &&
                        (call->methodId - kFirstAccessor) % 2 == 1;
    // Arguments that run script (valueOf) are converted before the record is read.
    NativeCallerGuard guard(in);
    if (call->methodId == kConstructor && call->argc >= kConstructorArgs) {
        for (int32_t i = 0; i < kConstructorArgs; ++i) CoerceObjectToNumber(in, &call->args[i]);
    } else if (setter && call->argc >= 1) {
        CoerceObjectToNumber(in, &call->args[0]);
    }
    if (guard.Died()) return;
    if (call->methodId == kConstructor) {
        Construct(in, call);
        return;
    }
    if (call->methodId != kConcat && (call->methodId < kFirstAccessor || call->methodId > kLastAccessor)) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    ColorTransformData* data = DataOf(call->thisAtom);
    if (data == nullptr) return;
    if (call->methodId == kConcat) {
        if (call->argc < 1) return;
        const ColorTransformData* second = DataOf(call->args[0]);
        if (second != nullptr) Concat(&data->record, second->record);
        return;
    }
    Accessor(in, call, &data->record);
}
