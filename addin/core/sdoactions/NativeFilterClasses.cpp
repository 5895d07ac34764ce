#include "core/sdoactions/NativeFilterClasses.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/BlurBitmapFilter.h"
#include "core/bmpfilters/ColorMatrixBitmapFilter.h"
#include "core/bmpfilters/ConvolutionBitmapFilter.h"
#include "core/bmpfilters/DisplacementMapBitmapFilter.h"
#include "core/bmpfilters/LegacyFilterArguments.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "core/bmpfilters/ShadowBitmapFilter.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeArguments.h"
#include "core/sdoactions/NativeArrayObject.h"
#include "core/sdoactions/NativeBitmapData.h"
#include "core/sdoactions/NativeCallerGuard.h"
#include "core/sdoactions/NativeClipObject.h"
#include "core/sdoactions/NativeColorTransform.h"
#include "core/sdoactions/NativeGeometryValues.h"
#include "platform/PlayerTrace.h"

namespace {

// Degrees and radians convert in extended precision with the double nearest pi, so that what a
// setter stores reads back as given.
constexpr long double kPi = 3.14159265358979312L;
constexpr int32_t kMaxStrength = 65280;
constexpr int32_t kMaxQuality = 15;
constexpr int32_t kMaxMatrixSide = 15;
constexpr int32_t kColorMatrixSize = 20;
constexpr float kMaxDisplacementScale = 65535.0f;
constexpr int64_t kGradientBevelConstructor = 1000;
constexpr uint16_t kConstructorBits = kVarDontEnum | kVarDontDelete;
// Objects that are not arrays are read element by element up to here; beyond, elements count
// as missing. Longer counts than an array may have are refused.
constexpr uint32_t kMaxLooseElements = 4096;
constexpr const char* kFilterPackagePrefix = "zorvel.filters.";

class FilterData : public ScriptNativeData {
public:
    explicit FilterData(std::unique_ptr<BitmapFilter> f) : filter(std::move(f)) {}
    ~FilterData() override { SetMap(nullptr); }
    FilterData(const FilterData&) = delete;
    FilterData& operator=(const FilterData&) = delete;

    // The displacement map's bitmap, shared with the BitmapData objects that show it: the filter
    // is given the pixels it holds when it is used (the bitmap may be written or disposed meanwhile).
    void SetMap(BitmapDataStore* store) {
        if (store != nullptr) store->AddRef(nullptr);
        ReleaseBitmapData(map);
        map = store;
    }
    void SyncMap() {
        auto* displacement = dynamic_cast<DisplacementMapBitmapFilter*>(filter.get());
        if (displacement == nullptr) return;
        displacement->SetMap(BitmapDataStore::Snapshot(map));
    }

    std::unique_ptr<BitmapFilter> filter;
    BitmapDataStore* map = nullptr;
};

// How a property converts script values, and where it is kept.
enum class Kind : uint8_t {
    kNumber,
    kAngle,
    kColour,
    kAlpha,
    kBlur,
    kQuality,
    kStrength,
    kFlag,
    kHideObject,
    kType,
    kColors,
    kAlphas,
    kRatios,
    kMatrixSide,
    kConvolutionMatrix,
    kSingle,
    kColorMatrix,
    kMapBitmap,
    kMapPoint,
    kComponent,
    kScale,
    kMode,
};
enum class Field : uint8_t {
    kNone,
    kDistance,
    kAngle,
    kColor,
    kShadowColor,
    kBlurX,
    kBlurY,
    kQuality,
    kStrength,
    kInner,
    kKnockout,
    kPreserveAlpha,
    kClamp,
    kMatrixX,
    kMatrixY,
    kDivisor,
    kBias,
    kComponentX,
    kComponentY,
    kScaleX,
    kScaleY,
};
struct Property {
    Kind kind;
    Field field;
};

// The properties of each class in id order: property k has getter 2k + 1 and setter 2k + 2.
// clang-format off
constexpr Property kDropShadowProperties[] = {
    {Kind::kNumber, Field::kDistance}, {Kind::kAngle, Field::kAngle}, {Kind::kColour, Field::kColor},
    {Kind::kAlpha, Field::kColor}, {Kind::kQuality, Field::kQuality}, {Kind::kFlag, Field::kInner},
    {Kind::kFlag, Field::kKnockout}, {Kind::kBlur, Field::kBlurX}, {Kind::kBlur, Field::kBlurY},
    {Kind::kStrength, Field::kStrength}, {Kind::kHideObject, Field::kNone},
};
constexpr Property kBlurProperties[] = {
    {Kind::kBlur, Field::kBlurX}, {Kind::kBlur, Field::kBlurY}, {Kind::kQuality, Field::kQuality},
};
constexpr Property kGlowProperties[] = {
    {Kind::kColour, Field::kColor}, {Kind::kAlpha, Field::kColor}, {Kind::kQuality, Field::kQuality},
    {Kind::kFlag, Field::kInner}, {Kind::kFlag, Field::kKnockout}, {Kind::kBlur, Field::kBlurX},
    {Kind::kBlur, Field::kBlurY}, {Kind::kStrength, Field::kStrength},
};
constexpr Property kBevelProperties[] = {
    {Kind::kNumber, Field::kDistance}, {Kind::kAngle, Field::kAngle}, {Kind::kColour, Field::kColor},
    {Kind::kAlpha, Field::kColor}, {Kind::kColour, Field::kShadowColor}, {Kind::kAlpha, Field::kShadowColor},
    {Kind::kQuality, Field::kQuality}, {Kind::kStrength, Field::kStrength}, {Kind::kFlag, Field::kKnockout},
    {Kind::kBlur, Field::kBlurX}, {Kind::kBlur, Field::kBlurY}, {Kind::kType, Field::kNone},
};
constexpr Property kGradientProperties[] = {
    {Kind::kNumber, Field::kDistance}, {Kind::kAngle, Field::kAngle}, {Kind::kColors, Field::kNone},
    {Kind::kAlphas, Field::kNone}, {Kind::kRatios, Field::kNone}, {Kind::kBlur, Field::kBlurX},
    {Kind::kBlur, Field::kBlurY}, {Kind::kQuality, Field::kQuality}, {Kind::kStrength, Field::kStrength},
    {Kind::kFlag, Field::kKnockout}, {Kind::kType, Field::kNone},
};
constexpr Property kConvolutionProperties[] = {
    {Kind::kMatrixSide, Field::kMatrixX}, {Kind::kMatrixSide, Field::kMatrixY},
    {Kind::kConvolutionMatrix, Field::kNone}, {Kind::kSingle, Field::kDivisor}, {Kind::kSingle, Field::kBias},
    {Kind::kFlag, Field::kPreserveAlpha}, {Kind::kFlag, Field::kClamp}, {Kind::kColour, Field::kColor},
    {Kind::kAlpha, Field::kColor},
};
constexpr Property kColorMatrixProperties[] = {{Kind::kColorMatrix, Field::kNone}};
constexpr Property kDisplacementProperties[] = {
    {Kind::kMapBitmap, Field::kNone}, {Kind::kMapPoint, Field::kNone}, {Kind::kComponent, Field::kComponentX},
    {Kind::kComponent, Field::kComponentY}, {Kind::kScale, Field::kScaleX}, {Kind::kScale, Field::kScaleY},
    {Kind::kMode, Field::kNone}, {Kind::kColour, Field::kColor}, {Kind::kAlpha, Field::kColor},
};
// clang-format on

// A class: its object types, its properties and how its constructor's arguments are prepared
// before anything is read (N coerced to a number, S to a string, A, G and M snapshots of an array
// (G its first 16 elements, as many as a gradient has entries, M its first 20), P a point's
// snapshot, B a bitmap's target path resolved, - left as given).
struct FilterClass {
    uint8_t type;
    uint8_t secondType;  // the gradient bevel shares class 1108 with the gradient glow
    const Property* properties;
    int32_t count;
    const char* constructorArgs;
};
template <size_t N>
constexpr FilterClass Class(uint8_t type, const Property (&properties)[N], const char* args, uint8_t second = 0) {
    return {type, second != 0 ? second : type, properties, static_cast<int32_t>(N), args};
}
constexpr FilterClass kDropShadow = Class(28, kDropShadowProperties, "NNNNNNNN---");
constexpr FilterClass kBlur = Class(29, kBlurProperties, "NNN");
constexpr FilterClass kGlow = Class(30, kGlowProperties, "NNNNNN--");
constexpr FilterClass kBevel = Class(31, kBevelProperties, "NNNNNNNNNNS-");
constexpr FilterClass kGradient = Class(32, kGradientProperties, "NNGGGNNNNS-", 33);
constexpr FilterClass kConvolution = Class(34, kConvolutionProperties, "NNANN--NN");
constexpr FilterClass kColorMatrix = Class(35, kColorMatrixProperties, "M");
constexpr FilterClass kDisplacement = Class(36, kDisplacementProperties, "BPNNNNSNN");

// An array argument read ahead of the call: its length and its elements as numbers.
struct NumberSnapshot {
    bool isObject = false;
    uint32_t length = 0;
    std::vector<double> values;
};

ScriptAtom ElementOf(ActionInterpreter* in, ScriptObject* o, uint32_t i) {
    if (i >= kMaxLooseElements) return ScriptAtom::Undefined();
    return in->GetMember(ScriptAtom::FromObjectPtr(o), in->Heap().IndexName(i));
}

// Reads the length and up to limit elements (converting each with its valueOf); false when the
// length is beyond what an array may hold.
bool Snapshot(ActionInterpreter* in, ScriptAtom value, uint32_t limit, NumberSnapshot* out) {
    *out = NumberSnapshot();
    ScriptObject* o = value.IsObject() ? value.GetObject() : nullptr;
    if (o == nullptr) return true;
    const double length = in->ToNumber(in->GetMember(value, "length"));
    out->isObject = true;
    if (!(length > 0)) return true;
    if (length > kArrayMaxLength) {
        PlayerTrace("Object too large\n");
        return false;
    }
    out->length = static_cast<uint32_t>(length);
    const uint32_t read = std::min(out->length, limit);
    out->values.resize(read);
    for (uint32_t i = 0; i < read; ++i) out->values[i] = in->ToNumber(ElementOf(in, o, i));
    return true;
}

// The call's arguments after the pre-pass, as the native constructors read them.
class PreparedArguments : public LegacyFilterArguments {
public:
    PreparedArguments(ActionInterpreter* in, NativeCallInfo* call, std::vector<NumberSnapshot> arrays)
        : m_in(in), m_call(call), m_arrays(std::move(arrays)) {}
    int32_t Count() const override { return m_call->argc; }
    double Number(int32_t i) const override { return m_in->ToNumber(m_call->args[i]); }
    uint32_t UInt32(int32_t i) const override { return AtomToUInt32(m_in, m_call->args[i]); }
    bool Boolean(int32_t i) const override { return m_in->ToBoolean(m_call->args[i]); }
    std::string String(int32_t i) const override { return m_in->ToString(m_call->args[i]); }
    bool IsObject(int32_t i) const override { return Array(i).isObject; }
    uint32_t Length(int32_t i) const override { return Array(i).length; }
    double ElementNumber(int32_t i, uint32_t k) const override {
        const NumberSnapshot& a = Array(i);
        return k < a.values.size() ? a.values[k] : std::nan("");
    }
    uint32_t ElementUInt32(int32_t i, uint32_t k) const override {
        const double d = ElementNumber(i, k);
        return AtomToUInt32(m_in, m_in->NewNumber(d));
    }

private:
    const NumberSnapshot& Array(int32_t i) const {
        static const NumberSnapshot kNone;
        return static_cast<size_t>(i) < m_arrays.size() ? m_arrays[static_cast<size_t>(i)] : kNone;
    }
    ActionInterpreter* m_in;
    NativeCallInfo* m_call;
    std::vector<NumberSnapshot> m_arrays;
};

// Prepares one argument by its code; false when an array is refused.
bool PrepareArgument(ActionInterpreter* in, char code, ScriptAtom* slot, NumberSnapshot* array) {
    switch (code) {
    case 'N': CoerceObjectToNumber(in, slot); return true;
    case 'S': CoerceObjectToString(in, slot); return true;
    case 'B': ResolveClipPathArg(in, in->CallingTimeline(), slot); return true;
    case 'A': return Snapshot(in, *slot, kArrayMaxLength, array);
    case 'G': return Snapshot(in, *slot, GradientStops::kMaxStops, array);
    case 'M': return Snapshot(in, *slot, kColorMatrixSize, array);
    case 'P':
        // A point: its two members read now, as numbers.
        if (slot->IsObject()) {
            array->isObject = true;
            array->length = 2;
            array->values = {in->ToNumber(in->GetMember(*slot, "x")), in->ToNumber(in->GetMember(*slot, "y"))};
        }
        return true;
    default: return true;
    }
}

// The pre-pass code of a setter's argument.
char SetterCode(Kind kind) {
    switch (kind) {
    case Kind::kFlag:
    case Kind::kHideObject: return '-';
    case Kind::kMapBitmap: return 'B';
    case Kind::kType:
    case Kind::kMode: return 'S';
    case Kind::kColors:
    case Kind::kAlphas:
    case Kind::kRatios: return 'G';
    case Kind::kConvolutionMatrix: return 'A';
    case Kind::kColorMatrix: return 'M';
    case Kind::kMapPoint: return 'P';
    default: return 'N';
    }
}

constexpr int32_t kMaxHolders = INT32_MAX;

// The bitmap a map argument gives: a BitmapData object with pixels whose holder count has room.
BitmapDataStore* MapArgument(ScriptAtom value) {
    BitmapDataStore* store = GetBitmapData(value);
    return store != nullptr && store->HasContent() && store->RefCount() < kMaxHolders ? store : nullptr;
}

FilterData* DataOf(ScriptAtom value, const FilterClass& klass) {
    if (!value.IsObject()) return nullptr;
    ScriptObject* o = value.GetObject();
    if (o->m_type != klass.type && o->m_type != klass.secondType) return nullptr;
    auto* data = dynamic_cast<FilterData*>(o->NativeData());
    return data != nullptr && data->filter != nullptr ? data : nullptr;
}

double ClampBlur(double v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
uint32_t AlphaByte(double a) {
    if (!(a >= 0)) return 0;
    return static_cast<uint32_t>(std::min(a, 1.0) * 255);
}
int32_t Strength(double v) {
    const double s = std::trunc(v * 256);
    if (!(s >= 0)) return 0;
    return s > kMaxStrength ? kMaxStrength : static_cast<int32_t>(s);
}
int32_t ClampSigned(uint32_t v, int32_t high) { return std::clamp(static_cast<int32_t>(v), 0, high); }
double DegreesToRadians(double d) {
    return static_cast<double>(std::fmod(static_cast<long double>(d), 360.0L) * kPi / 180.0L);
}
double RadiansToDegrees(double r) { return static_cast<double>(static_cast<long double>(r) * 180.0L / kPi); }
float ClampScale(double v) {
    const float f = static_cast<float>(std::clamp(v, -65535.0, 65535.0));
    return std::isnan(v) ? 0.0f : std::clamp(f, -kMaxDisplacementScale, kMaxDisplacementScale);
}

ScriptAtom NumberArray(ActionInterpreter* in, const std::vector<double>& values) {
    ScriptObject* array = in->NewArray();
    for (double v : values) array->AppendElement(in, in->NewNumber(v));
    return ScriptAtom::FromObjectPtr(array);
}

// The shadow family's fields.
double* NumberField(ShadowBitmapFilter* s, Field field) {
    switch (field) {
    case Field::kDistance: return &s->distance;
    case Field::kAngle: return &s->angle;
    case Field::kBlurX: return &s->blurX;
    case Field::kBlurY: return &s->blurY;
    default: return nullptr;
    }
}
uint8_t* FlagField(BitmapFilter* f, Field field) {
    if (auto* s = dynamic_cast<ShadowBitmapFilter*>(f)) {
        if (field == Field::kInner) return &s->inner;
        if (field == Field::kKnockout) return &s->knockout;
    }
    if (auto* c = dynamic_cast<ConvolutionBitmapFilter*>(f)) {
        if (field == Field::kPreserveAlpha) return &c->preserveAlpha;
        if (field == Field::kClamp) return &c->clamp;
    }
    return nullptr;
}
uint32_t* ColourField(BitmapFilter* f, Field field) {
    if (auto* s = dynamic_cast<ShadowBitmapFilter*>(f))
        return field == Field::kShadowColor ? &s->shadowColor : &s->color;
    if (auto* c = dynamic_cast<ConvolutionBitmapFilter*>(f)) return &c->color;
    if (auto* d = dynamic_cast<DisplacementMapBitmapFilter*>(f)) return &d->color;
    return nullptr;
}
double* BlurField(BitmapFilter* f, Field field) {
    if (auto* b = dynamic_cast<BlurBitmapFilter*>(f)) return field == Field::kBlurX ? &b->blurX : &b->blurY;
    if (auto* s = dynamic_cast<ShadowBitmapFilter*>(f)) return NumberField(s, field);
    return nullptr;
}
int32_t* QualityField(BitmapFilter* f) {
    if (auto* b = dynamic_cast<BlurBitmapFilter*>(f)) return &b->quality;
    if (auto* s = dynamic_cast<ShadowBitmapFilter*>(f)) return &s->quality;
    return nullptr;
}

const char* TypeName(const ShadowBitmapFilter& s) { return s.onTop ? "full" : s.inner ? "inner" : "outer"; }
void SetType(ShadowBitmapFilter* s, const std::string& type) {
    s->inner = type == "inner" ? 1 : 0;
    s->onTop = (type == "inner" || type == "outer") ? 0 : 1;
}

ScriptAtom NewScriptPoint(ActionInterpreter* in, int32_t x, int32_t y) {
    ScriptAtom klass;
    if (!in->GetVariableAt(in->CallingTimeline(), "zorvel.geom.Point", &klass) || !klass.IsObject()) {
        ZORVEL_ASSERT_FAILED();
        return ScriptAtom::Undefined();
    }
    in->PushStack(in->NewNumber(y));
    in->PushStack(in->NewNumber(x));
    in->CallOnStack(ScriptAtom::Undefined(), in->CallingTimeline(), "", 2, true, klass);
    return in->PopStack();
}

void Get(ActionInterpreter* in, NativeCallInfo* call, BitmapFilter* f, const Property& p) {
    auto* shadow = dynamic_cast<ShadowBitmapFilter*>(f);
    auto* convolution = dynamic_cast<ConvolutionBitmapFilter*>(f);
    auto* displacement = dynamic_cast<DisplacementMapBitmapFilter*>(f);
    ScriptAtom& r = call->result;
    switch (p.kind) {
    case Kind::kNumber: r = in->NewNumber(*NumberField(shadow, p.field)); return;
    case Kind::kAngle: r = in->NewNumber(RadiansToDegrees(shadow->angle)); return;
    case Kind::kColour: r = in->NewNumber(*ColourField(f, p.field) & 0xFFFFFFu); return;
    case Kind::kAlpha: r = in->NewNumber((*ColourField(f, p.field) >> 24) / 255.0); return;
    case Kind::kBlur: r = in->NewNumber(*BlurField(f, p.field)); return;
    case Kind::kQuality: r = in->NewNumber(*QualityField(f)); return;
    case Kind::kStrength: r = in->NewNumber(shadow->strength / 256.0); return;
    case Kind::kFlag: r = ScriptAtom::FromBoolean(*FlagField(f, p.field) != 0); return;
    case Kind::kHideObject: r = ScriptAtom::FromBoolean(shadow->compositeSource == 0); return;
    case Kind::kType: r = in->NewString(TypeName(*shadow)); return;
    case Kind::kColors:
    case Kind::kAlphas:
    case Kind::kRatios: {
        const GradientStops& stops = static_cast<GradientBitmapFilter*>(f)->stops;
        std::vector<double> values;
        for (int32_t k = 0; k < stops.count; ++k) {
            if (p.kind == Kind::kColors) values.push_back(stops.colors[k] & 0xFFFFFFu);
            if (p.kind == Kind::kAlphas) values.push_back((stops.colors[k] >> 24) / 255.0);
            if (p.kind == Kind::kRatios) values.push_back(stops.ratios[k]);
        }
        r = NumberArray(in, values);
        return;
    }
    case Kind::kMatrixSide:
        r = in->NewNumber(p.field == Field::kMatrixX ? convolution->matrixX : convolution->matrixY);
        return;
    case Kind::kConvolutionMatrix:
        r = NewNumberArray(in, convolution->matrix.data(), static_cast<int32_t>(convolution->matrix.size()));
        return;
    case Kind::kSingle:
        r = in->NewNumber(p.field == Field::kDivisor ? convolution->divisor : convolution->bias);
        return;
    case Kind::kColorMatrix:
        r = NewNumberArray(in, static_cast<ColorMatrixBitmapFilter*>(f)->matrix, kColorMatrixSize);
        return;
    case Kind::kMapBitmap: return;  // answered by the dispatch, which holds the map
    case Kind::kMapPoint: r = NewScriptPoint(in, displacement->mapPointX, displacement->mapPointY); return;
    case Kind::kComponent:
        r = in->NewNumber(p.field == Field::kComponentX ? displacement->componentX : displacement->componentY);
        return;
    case Kind::kScale:
        r = in->NewNumber(p.field == Field::kScaleX ? displacement->scaleX : displacement->scaleY);
        return;
    case Kind::kMode: r = in->NewString(DisplacementMapBitmapFilter::ModeName(displacement->mode)); return;
    }
}

void SetStops(GradientBitmapFilter* g, Kind kind, const NumberSnapshot& a, ActionInterpreter* in) {
    GradientStops& stops = g->stops;
    if (!a.isObject) return;
    const auto element = [&](uint32_t k) { return k < a.values.size() ? a.values[k] : std::nan(""); };
    const auto asUInt32 = [&](uint32_t k) { return AtomToUInt32(in, in->NewNumber(element(k))); };
    if (kind == Kind::kColors) {
        stops.count = static_cast<uint8_t>(std::min<uint32_t>(a.length, GradientStops::kMaxStops));
        for (uint32_t k = 0; k < stops.count; ++k)
            stops.colors[k] = (stops.colors[k] & 0xFF000000u) | (asUInt32(k) & 0xFFFFFFu);
    } else if (kind == Kind::kAlphas) {
        for (uint32_t k = 0; k < stops.count; ++k) {
            uint32_t alpha = 255;
            if (k < a.length) {
                const double v = std::trunc(element(k) * 255 + 0.5);
                alpha = std::isnan(v) ? 0 : static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
            }
            stops.colors[k] = (stops.colors[k] & 0xFFFFFFu) | alpha << 24;
        }
    } else {
        stops.count = static_cast<uint8_t>(std::min<uint32_t>(stops.count, a.length));
        for (uint32_t k = 0; k < stops.count; ++k)
            stops.ratios[k] = static_cast<uint8_t>(ClampSigned(asUInt32(k), 255));
    }
    g->RebuildRamp();
}

void Set(ActionInterpreter* in, NativeCallInfo* call, BitmapFilter* f, const Property& p, const NumberSnapshot& a) {
    auto* shadow = dynamic_cast<ShadowBitmapFilter*>(f);
    auto* convolution = dynamic_cast<ConvolutionBitmapFilter*>(f);
    auto* displacement = dynamic_cast<DisplacementMapBitmapFilter*>(f);
    const ScriptAtom v = call->args[0];
    switch (p.kind) {
    case Kind::kNumber: *NumberField(shadow, p.field) = in->ToNumber(v); return;
    case Kind::kAngle: shadow->angle = DegreesToRadians(in->ToNumber(v)); return;
    case Kind::kColour: {
        uint32_t* c = ColourField(f, p.field);
        *c = (*c & 0xFF000000u) | (AtomToUInt32(in, v) & 0xFFFFFFu);
        return;
    }
    case Kind::kAlpha: {
        uint32_t* c = ColourField(f, p.field);
        *c = (*c & 0xFFFFFFu) | AlphaByte(in->ToNumber(v)) << 24;
        return;
    }
    case Kind::kBlur: *BlurField(f, p.field) = ClampBlur(in->ToNumber(v)); return;
    case Kind::kQuality: *QualityField(f) = ClampSigned(AtomToUInt32(in, v), kMaxQuality); return;
    case Kind::kStrength: shadow->strength = Strength(in->ToNumber(v)); return;
    case Kind::kFlag: *FlagField(f, p.field) = in->ToBoolean(v) ? 1 : 0; return;
    case Kind::kHideObject: shadow->compositeSource = in->ToBoolean(v) ? 0 : 1; return;
    case Kind::kType: SetType(shadow, in->ToString(v)); return;
    case Kind::kColors:
    case Kind::kAlphas:
    case Kind::kRatios: SetStops(static_cast<GradientBitmapFilter*>(f), p.kind, a, in); return;
    case Kind::kMatrixSide: {
        if (convolution->busy) ZORVEL_ASSERT_FAILED();
        const int32_t side = ClampSigned(AtomToUInt32(in, v), kMaxMatrixSide);
        if (p.field == Field::kMatrixX)
            convolution->SetMatrixSize(side, convolution->matrixY);
        else
            convolution->SetMatrixSize(convolution->matrixX, side);
        return;
    }
    case Kind::kConvolutionMatrix: {
        if (convolution->busy) ZORVEL_ASSERT_FAILED();
        convolution->busy = 1;
        convolution->matrix.clear();
        if (a.isObject) {
            convolution->matrix.resize(a.length, 0.0f);
            for (size_t k = 0; k < a.values.size(); ++k) convolution->matrix[k] = static_cast<float>(a.values[k]);
            // Elements the snapshot did not read count as missing.
            for (size_t k = a.values.size(); k < a.length; ++k) convolution->matrix[k] = 0.0f;
        }
        convolution->SetMatrixSize(convolution->matrixX, convolution->matrixY);
        convolution->busy = 0;
        return;
    }
    case Kind::kSingle:
        (p.field == Field::kDivisor ? convolution->divisor : convolution->bias) = static_cast<float>(in->ToNumber(v));
        return;
    case Kind::kColorMatrix: {
        auto* cm = static_cast<ColorMatrixBitmapFilter*>(f);
        if (cm->busy) {
            ZORVEL_ASSERT_FAILED();
            return;
        }
        if (!a.isObject) return;
        cm->busy = 1;
        for (int32_t k = 0; k < kColorMatrixSize; ++k)
            cm->matrix[k] =
                static_cast<size_t>(k) < a.values.size() ? static_cast<float>(a.values[static_cast<size_t>(k)]) : 0.0f;
        cm->Prepare();
        cm->busy = 0;
        return;
    }
    case Kind::kMapBitmap: return;  // set by the dispatch, which holds the map
    case Kind::kMapPoint:
        displacement->mapPointX = a.isObject ? TruncToInt32(a.values[0]) : 0;
        displacement->mapPointY = a.isObject ? TruncToInt32(a.values[1]) : 0;
        return;
    case Kind::kComponent:
        if (p.field == Field::kComponentX)
            displacement->SetComponents(AtomToUInt32(in, v), displacement->componentY);
        else
            displacement->SetComponents(displacement->componentX, AtomToUInt32(in, v));
        return;
    case Kind::kScale:
        (p.field == Field::kScaleX ? displacement->scaleX : displacement->scaleY) = ClampScale(in->ToNumber(v));
        return;
    case Kind::kMode: displacement->mode = DisplacementMapBitmapFilter::ModeFromName(in->ToString(v).c_str()); return;
    }
}

// The displacement map's constructor: map bitmap (set by the dispatch, which holds it), point,
// components, scales, mode, then colour (opaque unless an alpha follows) and alpha.
void ConstructDisplacement(ActionInterpreter* in, DisplacementMapBitmapFilter* f, NativeCallInfo* call,
                           const std::vector<NumberSnapshot>& arrays) {
    const int32_t n = call->argc;
    if (n > 1) {
        const NumberSnapshot& point = arrays[1];
        f->mapPointX = point.isObject ? TruncToInt32(point.values[0]) : 0;
        f->mapPointY = point.isObject ? TruncToInt32(point.values[1]) : 0;
    }
    uint32_t cx = f->componentX, cy = f->componentY;
    if (n > 2) cx = AtomToUInt32(in, call->args[2]);
    if (n > 3) cy = AtomToUInt32(in, call->args[3]);
    f->SetComponents(cx, cy);
    if (n > 4) f->scaleX = ClampScale(in->ToNumber(call->args[4]));
    if (n > 5) f->scaleY = ClampScale(in->ToNumber(call->args[5]));
    if (n > 6) f->mode = DisplacementMapBitmapFilter::ModeFromName(in->ToString(call->args[6]).c_str());
    if (n > 7) f->color = (AtomToUInt32(in, call->args[7]) & 0xFFFFFFu) | 0xFF000000u;
    if (n > 8) f->color = (f->color & 0xFFFFFFu) | AlphaByte(in->ToNumber(call->args[8])) << 24;
}

// A filter of the class with its defaults, then the constructor's arguments read into it.
template <class Filter, class Construct, class... Defaults>
std::unique_ptr<BitmapFilter> Build(Construct construct, const LegacyFilterArguments* args, Defaults... defaults) {
    auto f = std::make_unique<Filter>(defaults...);
    construct(f.get(), args);
    return f;
}

std::unique_ptr<BitmapFilter> MakeFilter(ActionInterpreter* in, const FilterClass& klass, NativeCallInfo* call,
                                         const std::vector<NumberSnapshot>& arrays) {
    PreparedArguments args(in, call, arrays);
    switch (klass.type) {
    case 28: return Build<DropShadowBitmapFilter>(&ConstructLegacyDropShadow, &args);
    case 29: return Build<BlurBitmapFilter>(&ConstructLegacyBlur, &args);
    case 30: return Build<GlowBitmapFilter>(&ConstructLegacyGlow, &args);
    case 31: return Build<BevelBitmapFilter>(&ConstructLegacyBevel, &args);
    case 32:
        return Build<GradientBitmapFilter>(&ConstructLegacyGradient, &args,
                                           call->methodId == kGradientBevelConstructor);
    case 34: return Build<ConvolutionBitmapFilter>(&ConstructLegacyConvolution, &args);
    case 35:
        return Build<ColorMatrixBitmapFilter>(
            [](ColorMatrixBitmapFilter* f, const LegacyFilterArguments* a) {
                ConstructLegacyColorMatrix(f, a);
                f->Prepare();
            },
            &args);
    case 36:
        return Build<DisplacementMapBitmapFilter>(
            [&](DisplacementMapBitmapFilter* f, const LegacyFilterArguments*) {
                ConstructDisplacement(in, f, call, arrays);
            },
            &args);
    default: return nullptr;
    }
}

void Dispatch(const FilterClass& klass, ActionInterpreter* in, NativeCallInfo* call) {
    const int64_t id = call->methodId;
    const bool constructor = id == 0 || (klass.secondType != klass.type && id == kGradientBevelConstructor);
    const bool setter = !constructor && id >= 2 && id % 2 == 0;
    const int64_t index = constructor ? -1 : (id - 1) / 2;
    if (!constructor && (id < 1 || index >= klass.count)) return;

    // Arguments that run script are converted before the object is read.
    std::vector<NumberSnapshot> arrays;
    NativeCallerGuard guard(in);
    if (constructor) {
        arrays.resize(static_cast<size_t>(std::max(call->argc, 0)));
        for (int32_t i = 0; i < call->argc && klass.constructorArgs[i] != '\0'; ++i)
            if (!PrepareArgument(in, klass.constructorArgs[i], &call->args[i], &arrays[static_cast<size_t>(i)])) return;
    } else if (setter && call->argc >= 1) {
        arrays.resize(1);
        if (!PrepareArgument(in, SetterCode(klass.properties[index].kind), &call->args[0], &arrays[0])) {
            // A refused matrix still empties the old one.
            arrays[0] = NumberSnapshot();
            arrays[0].isObject = klass.properties[index].kind == Kind::kConvolutionMatrix;
        }
    }
    if (guard.Died() || !call->thisAtom.IsObject()) return;

    if (constructor) {
        ScriptObject* self = call->thisAtom.GetObject();
        if (!call->construct || !IsPlainObject(self)) return;
        std::unique_ptr<BitmapFilter> filter = MakeFilter(in, klass, call, arrays);
        if (filter == nullptr) {
            call->thisAtom = ScriptAtom::Undefined();
            return;
        }
        self->m_type = static_cast<uint8_t>(filter->GetScriptObjectType());
        auto* data = new FilterData(std::move(filter));
        self->SetNativeData(data);
        if (klass.type == kDisplacement.type && call->argc > 0) data->SetMap(MapArgument(call->args[0]));
        data->SyncMap();
        return;
    }
    FilterData* data = DataOf(call->thisAtom, klass);
    if (data == nullptr) return;
    const Property& property = klass.properties[index];
    if (property.kind == Kind::kMapBitmap) {
        // The map is shared: each reading is a new BitmapData object on the same bitmap.
        BitmapDataStore* map = data->map != nullptr && data->map->RefCount() < kMaxHolders ? data->map : nullptr;
        if (!setter && map != nullptr) call->result = NewScriptBitmapData(in, map);
        if (setter && call->argc >= 1) {
            if (BitmapDataStore* store = MapArgument(call->args[0])) data->SetMap(store);
            data->SyncMap();
        }
        return;
    }
    if (!setter) {
        Get(in, call, data->filter.get(), property);
    } else if (call->argc >= 1) {
        Set(in, call, data->filter.get(), property, arrays[0]);
    }
}

// A new object holding a copy of the filter: of the given prototype and type when there is one.
// A displacement map's bitmap is the given one, else a new one holding the filter's map pixels.
ScriptAtom NewFilterObject(ActionInterpreter* in, const BitmapFilter& filter, ScriptObject* prototype,
                           BitmapDataStore* map) {
    // A copy is script's alone: its record holds the filter and a counted map, no script value.
    ScriptObject* o = in->NewObject();
    in->Heap().MakeScriptOnly(o);
    if (prototype != nullptr) o->SetProto(prototype);
    if (std::unique_ptr<BitmapFilter> copy = filter.Clone()) {
        o->m_type = static_cast<uint8_t>(filter.GetScriptObjectType());
        auto* data = new FilterData(std::move(copy));
        o->SetNativeData(data);
        const auto* displacement = dynamic_cast<const DisplacementMapBitmapFilter*>(&filter);
        if (map == nullptr && displacement != nullptr && displacement->mapBitmap != nullptr) {
            auto* store = new BitmapDataStore();
            store->InitWithCanvas(displacement->mapBitmap->Canvas());
            if (store->HasContent()) data->SetMap(store);
            if (data->map != store) delete store;
        } else if (map != nullptr) {
            data->SetMap(map);
        }
        if (displacement != nullptr) data->SyncMap();
    }
    return ScriptAtom::FromObjectPtr(o);
}

}  // namespace

void DropShadowFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call) { Dispatch(kDropShadow, in, call); }
void BlurFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call) { Dispatch(kBlur, in, call); }
void GlowFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call) { Dispatch(kGlow, in, call); }
void BevelFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call) { Dispatch(kBevel, in, call); }
void GradientFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call) { Dispatch(kGradient, in, call); }
void ConvolutionFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call) { Dispatch(kConvolution, in, call); }
void ColorMatrixFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call) { Dispatch(kColorMatrix, in, call); }
void DisplacementMapFilterDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    Dispatch(kDisplacement, in, call);
}

void FilterCloneDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    constexpr int64_t kClone = 1;
    if (call->methodId != kClone || !call->thisAtom.IsObject()) return;
    ScriptObject* self = call->thisAtom.GetObject();
    if (self->m_type < kObjectFirstFilter || self->m_type > kObjectLastFilter) return;
    const auto* data = dynamic_cast<FilterData*>(self->NativeData());
    if (data == nullptr || data->filter == nullptr) {
        ScriptObject* plain = in->NewObject();
        if (self->GetProto() != nullptr) plain->SetProto(self->GetProto());
        call->result = ScriptAtom::FromObjectPtr(plain);
        return;
    }
    call->result = NewFilterObject(in, *data->filter, self->GetProto(), data->map);
}

bool MakeLegacyFilterObject(ActionInterpreter* in, const BitmapFilter& filter, ScriptAtom* out) {
    std::string name = filter.GetScriptClassName();
    const size_t prefix = std::char_traits<char>::length(kFilterPackagePrefix);
    if (name.size() >= prefix && strncasecmp(name.c_str(), kFilterPackagePrefix, prefix) == 0) name.erase(0, prefix);
    const ScriptAtom global = ScriptAtom::FromObjectPtr(in->Global());
    ScriptAtom klass, prototype;
    const ScriptAtom zorvel = in->GetMember(global, "zorvel");
    if (zorvel.IsObject()) {
        const ScriptAtom package = in->GetMember(zorvel, "filters");
        if (package.IsObject()) klass = in->GetMember(package, name.c_str());
    }
    if (klass.IsObject()) prototype = in->GetMember(klass, "prototype");
    if (!prototype.IsObject()) {
        *out = ScriptAtom::FromObjectPtr(in->NewObject());
        return false;
    }
    *out = NewFilterObject(in, filter, prototype.GetObject(), nullptr);
    out->GetObject()->Add(in->Intern("constructor"), klass, kConstructorBits);
    return true;
}

const BitmapFilter* LegacyFilterOf(ScriptAtom value) {
    if (!value.IsObject()) return nullptr;
    const ScriptObject* o = value.GetObject();
    if (o->m_type < kObjectFirstFilter || o->m_type > kObjectLastFilter) return nullptr;
    auto* data = dynamic_cast<FilterData*>(o->NativeData());
    if (data == nullptr) return nullptr;
    // The map as its bitmap holds it now.
    if (data->filter != nullptr) data->SyncMap();
    return data->filter.get();
}
