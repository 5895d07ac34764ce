// The filter classes' class objects and property natives.
#include "zvmglue/geometry/FilterGlue.h"

#include <algorithm>
#include <cmath>

#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "core/bmpfilters/PixelHelpers.h"
#include "platform/PlayerTrace.h"
#include "vm/core/Exception.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/memory/GC.h"
#include "zvmglue/display/BitmapArguments.h"
#include "zvmglue/display/ImageGlue.h"
#include "zvmglue/geometry/FilterProperties.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/geometry/ShaderGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

BlurBitmapFilter& Blur(ScriptObject* self) { return reinterpret_cast<BlurFilterObject*>(self)->filter(); }

// The shadow family's natives reach their filter through GetFilter.
ShadowBitmapFilter& Shadow(ScriptObject* self) {
    return *static_cast<ShadowBitmapFilter*>(reinterpret_cast<BitmapFilterObject*>(self)->GetFilter());
}

GradientBitmapFilter& Gradient(ScriptObject* self) { return reinterpret_cast<GradientFilterObject*>(self)->filter(); }
DisplacementMapFilterObject* Displacement(ScriptObject* self) {
    return reinterpret_cast<DisplacementMapFilterObject*>(self);
}
ConvolutionBitmapFilter& Convolution(ScriptObject* self) {
    return reinterpret_cast<ConvolutionFilterObject*>(self)->filter();
}

PlayerToplevel* Top(ZvmCore* core) { return PlayerCoreOf(core)->toplevel(); }

// TypeError 2007 naming the argument when it is null.
void CheckNull(ZvmCore* core, const void* value, const char* name) {
    if (value == nullptr) Top(core)->CheckNullArgument(kNullAtom, name);
}

ScriptObject* NewArray(ZvmCore* core, const Atom* values, uint32_t count) {
    ClassClosure* arrays = Top(core)->getBuiltinClass(Toplevel::kArrayClassIndex);
    return reinterpret_cast<ScriptObject*>(ArrayClass::newArrayFromAtoms(arrays, values, count));
}

void SetConvolutionSize(ScriptObject* self, double value, bool columns) {
    ConvolutionBitmapFilter& f = Convolution(self);
    if (f.busy) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    const int32_t size = ConvolutionSide(value);
    f.SetMatrixSize(columns ? size : f.matrixX, columns ? f.matrixY : size);
}
}  // namespace

#define ZVMGLUE_FILTER_CLASS_BODY(Name, Instance)                                                                      \
    Name::Name(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }              \
    ClassClosure* Name::create(VTable* cvtable) { return createNative<Name>(cvtable); }                                \
    ZvmObject* Name::createInstanceProc(ClassClosure* cls) { return newNativeInstance<Instance>(cls); }

ZVMGLUE_FILTER_CLASS_BODY(BitmapFilterClass, BitmapFilterObject)
ZVMGLUE_FILTER_CLASS_BODY(BlurFilterClass, BlurFilterObject)
ZVMGLUE_FILTER_CLASS_BODY(DropShadowFilterClass, DropShadowFilterObject)
ZVMGLUE_FILTER_CLASS_BODY(GlowFilterClass, GlowFilterObject)
ZVMGLUE_FILTER_CLASS_BODY(BevelFilterClass, BevelFilterObject)
ZVMGLUE_FILTER_CLASS_BODY(GradientGlowFilterClass, GradientGlowFilterObject)
ZVMGLUE_FILTER_CLASS_BODY(GradientBevelFilterClass, GradientBevelFilterObject)
ZVMGLUE_FILTER_CLASS_BODY(ColorMatrixFilterClass, ColorMatrixFilterObject)
ZVMGLUE_FILTER_CLASS_BODY(ConvolutionFilterClass, ConvolutionFilterObject)
ZVMGLUE_FILTER_CLASS_BODY(DisplacementMapFilterClass, DisplacementMapFilterObject)
ZVMGLUE_FILTER_CLASS_BODY(ShaderFilterClass, ShaderFilterObject)

void ShaderFilterObject::SetShader(ZvmObject* shader) {
    PlayerToplevel* top = PlayerCoreOf(core())->toplevel();
    if (shader == nullptr) top->CheckNullArgument(kNullAtom, "shader");
    auto* data = static_cast<ShaderDataObject*>(static_cast<ShaderObject*>(shader)->data());
    if (data == nullptr || !data->HasByteCode()) top->throwArgumentErrorId(kNoShaderError);
    m_shader = shader;
}

void ShaderFilterObject::PrepareFilter() {
    PlayerToplevel* top = PlayerCoreOf(core())->toplevel();
    auto* shader = static_cast<ShaderObject*>(m_shader.get());
    auto* data = shader != nullptr ? static_cast<ShaderDataObject*>(shader->data()) : nullptr;
    if (data == nullptr || !data->HasByteCode()) top->throwArgumentErrorId(kNoShaderError);
    // The program must take the filtered image as its one input and give four channels.
    data->CheckForFilter();
    int32_t error = 0;
    ShaderProgram* program = data->CreateProgram(true, shader->precision(), &error);
    if (program == nullptr) top->throwArgumentErrorId(kBadProgramError);
    m_filter.SetShader(shader, program);
}

void DisplacementMapFilterObject::SetMap(BitmapDataStore* store) {
    BitmapDataStore* old = m_map;
    m_map = store;
    if (store != nullptr) store->AddRef(nullptr);
    if (old != nullptr && !old->Release(nullptr)) delete old;
    m_filter.analysed = 0;
}

void DisplacementMapFilterObject::PrepareFilter() { m_filter.SetMap(BitmapDataStore::Snapshot(m_map)); }

void DisplacementMapFilterObject::TakeMapFromFilter() {
    if (m_filter.mapBitmap == nullptr) {
        SetMap(nullptr);
        return;
    }
    auto* store = new BitmapDataStore();
    store->InitWithCanvas(m_filter.mapBitmap->Canvas());
    if (!store->HasContent()) {
        delete store;
        store = nullptr;
    }
    SetMap(store);
}

namespace zvmglue {

ScriptObject* ColorMatrixFilter_getMatrix(ZvmCore* core, ScriptObject* self) {
    ColorMatrixBitmapFilter& filter = reinterpret_cast<ColorMatrixFilterObject*>(self)->filter();
    Atom values[20];
    for (int32_t i = 0; i < 20; ++i) values[i] = core->doubleToAtom(filter.matrix[i]);
    return NewArray(core, values, 20);
}

// The 20 numbers of an Array (missing ones 0); the busy flag keeps a conversion that runs script
// from re-entering the setter.
void ColorMatrixFilter_setMatrix(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    CheckNull(core, value, "matrix");
    ColorMatrixBitmapFilter& filter = reinterpret_cast<ColorMatrixFilterObject*>(self)->filter();
    if (filter.busy) return;
    filter.busy = 1;
    double numbers[20];
    Top(core)->ArrayToFloats(value, 20, numbers, &filter.busy);
    for (int32_t i = 0; i < 20; ++i) filter.matrix[i] = static_cast<float>(numbers[i]);
    filter.Prepare();
    filter.busy = 0;
}

double BlurFilter_getBlurX(ZvmCore*, ScriptObject* self) { return Blur(self).blurX; }
void BlurFilter_setBlurX(ZvmCore*, ScriptObject* self, double value) { Blur(self).blurX = ClampBlur(value); }
double BlurFilter_getBlurY(ZvmCore*, ScriptObject* self) { return Blur(self).blurY; }
void BlurFilter_setBlurY(ZvmCore*, ScriptObject* self, double value) { Blur(self).blurY = ClampBlur(value); }
int32_t BlurFilter_getQuality(ZvmCore*, ScriptObject* self) { return Blur(self).quality; }
void BlurFilter_setQuality(ZvmCore*, ScriptObject* self, int32_t value) { Blur(self).quality = ClampQuality(value); }

double Shadow_getDistance(ZvmCore*, ScriptObject* self) { return Shadow(self).distance; }
void Shadow_setDistance(ZvmCore*, ScriptObject* self, double value) { Shadow(self).distance = value; }
double Shadow_getAngle(ZvmCore*, ScriptObject* self) { return AngleToDegrees(Shadow(self).angle); }
void Shadow_setAngle(ZvmCore*, ScriptObject* self, double value) { Shadow(self).angle = DegreesToRadians(value); }
uint32_t Shadow_getColor(ZvmCore*, ScriptObject* self) { return Shadow(self).color & 0x00FFFFFFu; }
void Shadow_setColor(ZvmCore*, ScriptObject* self, uint32_t value) {
    Shadow(self).color = WithRgb(Shadow(self).color, value);
}
double Shadow_getAlpha(ZvmCore*, ScriptObject* self) { return AlphaOf(Shadow(self).color); }
void Shadow_setAlpha(ZvmCore*, ScriptObject* self, double value) {
    Shadow(self).color = WithAlpha(Shadow(self).color, value);
}
double Shadow_getBlurX(ZvmCore*, ScriptObject* self) { return Shadow(self).blurX; }
void Shadow_setBlurX(ZvmCore*, ScriptObject* self, double value) { Shadow(self).blurX = ClampBlur(value); }
double Shadow_getBlurY(ZvmCore*, ScriptObject* self) { return Shadow(self).blurY; }
void Shadow_setBlurY(ZvmCore*, ScriptObject* self, double value) { Shadow(self).blurY = ClampBlur(value); }
int32_t Shadow_getQuality(ZvmCore*, ScriptObject* self) { return Shadow(self).quality; }
void Shadow_setQuality(ZvmCore*, ScriptObject* self, int32_t value) { Shadow(self).quality = ClampQuality(value); }
double Shadow_getStrength(ZvmCore*, ScriptObject* self) { return StrengthToScript(Shadow(self).strength); }
void Shadow_setStrength(ZvmCore*, ScriptObject* self, double value) {
    Shadow(self).strength = StrengthFromScript(value);
}
bool Shadow_getKnockout(ZvmCore*, ScriptObject* self) { return Shadow(self).knockout != 0; }
void Shadow_setKnockout(ZvmCore*, ScriptObject* self, bool value) { Shadow(self).knockout = value ? 1 : 0; }
bool Shadow_getInner(ZvmCore*, ScriptObject* self) { return Shadow(self).inner != 0; }
void Shadow_setInner(ZvmCore*, ScriptObject* self, bool value) { Shadow(self).inner = value ? 1 : 0; }
bool Shadow_getHideObject(ZvmCore*, ScriptObject* self) { return Shadow(self).compositeSource == 0; }
void Shadow_setHideObject(ZvmCore*, ScriptObject* self, bool value) { Shadow(self).compositeSource = value ? 0 : 1; }

uint32_t Shadow_getShadowColor(ZvmCore*, ScriptObject* self) { return Shadow(self).shadowColor & 0x00FFFFFFu; }
void Shadow_setShadowColor(ZvmCore*, ScriptObject* self, uint32_t value) {
    Shadow(self).shadowColor = WithRgb(Shadow(self).shadowColor, value);
}
double Shadow_getShadowAlpha(ZvmCore*, ScriptObject* self) { return AlphaOf(Shadow(self).shadowColor); }
void Shadow_setShadowAlpha(ZvmCore*, ScriptObject* self, double value) {
    Shadow(self).shadowColor = WithAlpha(Shadow(self).shadowColor, value);
}

String* Shadow_getType(ZvmCore* core, ScriptObject* self) {
    const ShadowBitmapFilter& f = Shadow(self);
    if (f.inner != 0 && f.onTop == 0) return core->internConstantString("inner");
    return core->internConstantString(f.inner == 0 && f.onTop == 0 ? "outer" : "full");
}

// "inner" and "outer" by name; any other text is a full bevel.
void Shadow_setType(ZvmCore* core, ScriptObject* self, String* value) {
    CheckNull(core, value, "type");
    ShadowBitmapFilter& f = Shadow(self);
    const bool inner = value->equalsLatin1("inner");
    const bool outer = !inner && value->equalsLatin1("outer");
    f.inner = inner ? 1 : 0;
    f.onTop = inner || outer ? 0 : 1;
}

ScriptObject* Gradient_getColors(ZvmCore* core, ScriptObject* self) {
    const GradientStops& stops = Gradient(self).stops;
    Atom values[GradientStops::kMaxStops];
    for (int32_t i = 0; i < stops.count; ++i)
        values[i] = core->intToAtom(static_cast<int32_t>(stops.colors[i] & 0x00FFFFFFu));
    return NewArray(core, values, stops.count);
}

void Gradient_setColors(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    CheckNull(core, value, "colors Array");
    const uint32_t length = reinterpret_cast<ZvmObject*>(value)->getLengthProperty();
    if (length > GradientStops::kMaxStops) ZORVEL_ASSERT_FAILED();
    const uint32_t count = std::min<uint32_t>(length, GradientStops::kMaxStops);
    double numbers[GradientStops::kMaxStops];
    Top(core)->ArrayToFloats(value, count, numbers, nullptr);
    GradientBitmapFilter& f = Gradient(self);
    f.stops.count = static_cast<uint8_t>(count);
    for (uint32_t i = 0; i < count; ++i) f.stops.colors[i] = WithRgb(f.stops.colors[i], LowBits(numbers[i]));
    f.RebuildRamp();
}

ScriptObject* Gradient_getAlphas(ZvmCore* core, ScriptObject* self) {
    const GradientStops& stops = Gradient(self).stops;
    Atom values[GradientStops::kMaxStops];
    for (int32_t i = 0; i < stops.count; ++i) values[i] = core->doubleToAtom(AlphaOf(stops.colors[i]));
    return NewArray(core, values, stops.count);
}

// One alpha per stop: an element's trunc(value x 255) within 0..255, 255 past the array's end.
void Gradient_setAlphas(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    CheckNull(core, value, "alphas Array");
    GradientBitmapFilter& f = Gradient(self);
    const uint32_t count = f.stops.count;
    const uint32_t length = reinterpret_cast<ZvmObject*>(value)->getLengthProperty();
    double numbers[GradientStops::kMaxStops];
    Top(core)->ArrayToFloats(value, count, numbers, nullptr);
    for (uint32_t i = 0; i < f.stops.count && i < count; ++i) {
        const uint32_t byte = i < length ? AlphaByte(numbers[i]) : 255;
        f.stops.colors[i] = (f.stops.colors[i] & 0x00FFFFFFu) | (byte << 24);
    }
    f.RebuildRamp();
}

ScriptObject* Gradient_getRatios(ZvmCore* core, ScriptObject* self) {
    const GradientStops& stops = Gradient(self).stops;
    Atom values[GradientStops::kMaxStops];
    for (int32_t i = 0; i < stops.count; ++i) values[i] = core->intToAtom(stops.ratios[i]);
    return NewArray(core, values, stops.count);
}

// Fewer ratios than colours shorten the gradient.
void Gradient_setRatios(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    CheckNull(core, value, "ratios");
    GradientBitmapFilter& f = Gradient(self);
    const uint32_t length = reinterpret_cast<ZvmObject*>(value)->getLengthProperty();
    const uint32_t count = std::min<uint32_t>(f.stops.count, length);
    double numbers[GradientStops::kMaxStops];
    Top(core)->ArrayToFloats(value, count, numbers, nullptr);
    // The stops may have changed while script ran.
    const uint32_t kept = std::min<uint32_t>(count, f.stops.count);
    f.stops.count = static_cast<uint8_t>(kept);
    for (uint32_t i = 0; i < kept; ++i) f.stops.ratios[i] = RatioOf(numbers[i]);
    f.RebuildRamp();
}

ScriptObject* ConvolutionFilter_getMatrix(ZvmCore* core, ScriptObject* self) {
    const ConvolutionBitmapFilter& f = Convolution(self);
    // Each number goes into the array as it is made, where the collector sees it.
    auto* array = reinterpret_cast<ZvmObject*>(NewArray(core, nullptr, 0));
    for (size_t i = 0; i < f.matrix.size(); ++i)
        array->setUintProperty(static_cast<uint32_t>(i), core->doubleToAtom(f.matrix[i]));
    return reinterpret_cast<ScriptObject*>(array);
}

// The existing weights take the Array's numbers; the sizes and divisor stay.
void ConvolutionFilter_setMatrix(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    CheckNull(core, value, "matrix");
    ConvolutionBitmapFilter& f = Convolution(self);
    if (f.busy) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    // Collected memory: a script error leaves the native frame without running destructors.
    const auto count = static_cast<uint32_t>(f.count());
    auto* numbers = static_cast<double*>(core->gc()->alloc(count * sizeof(double), zvm::kGCZero | zvm::kGCCanFail));
    if (numbers == nullptr && count > 0) Top(core)->throwErrorOfClass(Toplevel::kMemoryErrorClassIndex, 1000);
    f.busy = 1;
    Top(core)->ArrayToFloats(value, count, numbers, &f.busy);
    // Script that ran while reading cannot resize the weights (the size setters wait for busy).
    for (uint32_t i = 0; i < count; ++i) f.matrix[i] = static_cast<float>(numbers[i]);
    f.busy = 0;
}

double ConvolutionFilter_getMatrixX(ZvmCore*, ScriptObject* self) { return Convolution(self).matrixX; }
double ConvolutionFilter_getMatrixY(ZvmCore*, ScriptObject* self) { return Convolution(self).matrixY; }

void ConvolutionFilter_setMatrixX(ZvmCore*, ScriptObject* self, double value) { SetConvolutionSize(self, value, true); }
void ConvolutionFilter_setMatrixY(ZvmCore*, ScriptObject* self, double value) {
    SetConvolutionSize(self, value, false);
}
double ConvolutionFilter_getDivisor(ZvmCore*, ScriptObject* self) { return Convolution(self).divisor; }
void ConvolutionFilter_setDivisor(ZvmCore*, ScriptObject* self, double value) {
    Convolution(self).divisor = static_cast<float>(value);
}
double ConvolutionFilter_getBias(ZvmCore*, ScriptObject* self) { return Convolution(self).bias; }
void ConvolutionFilter_setBias(ZvmCore*, ScriptObject* self, double value) {
    Convolution(self).bias = static_cast<float>(value);
}
bool ConvolutionFilter_getPreserveAlpha(ZvmCore*, ScriptObject* self) { return Convolution(self).preserveAlpha != 0; }
void ConvolutionFilter_setPreserveAlpha(ZvmCore*, ScriptObject* self, bool value) {
    Convolution(self).preserveAlpha = value ? 1 : 0;
}
bool ConvolutionFilter_getClamp(ZvmCore*, ScriptObject* self) { return Convolution(self).clamp != 0; }
void ConvolutionFilter_setClamp(ZvmCore*, ScriptObject* self, bool value) { Convolution(self).clamp = value ? 1 : 0; }
uint32_t ConvolutionFilter_getColor(ZvmCore*, ScriptObject* self) { return Convolution(self).color & 0x00FFFFFFu; }
void ConvolutionFilter_setColor(ZvmCore*, ScriptObject* self, uint32_t value) {
    Convolution(self).color = WithRgb(Convolution(self).color, value);
}
double ConvolutionFilter_getAlpha(ZvmCore*, ScriptObject* self) { return AlphaOf(Convolution(self).color); }
void ConvolutionFilter_setAlpha(ZvmCore*, ScriptObject* self, double value) {
    Convolution(self).color = WithAlpha(Convolution(self).color, value);
}

ScriptObject* DisplacementMapFilter_getMapBitmap(ZvmCore* core, ScriptObject* self) {
    BitmapDataStore* store = Displacement(self)->map();
    if (store == nullptr) return nullptr;
    // A new object at every read, over the same pixels.
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(kBitmapDataClassId);
    Atom argv[3] = {cls->toAtom(), ZvmCore::intToAtom(1), ZvmCore::intToAtom(1)};
    auto* bitmap = static_cast<BitmapDataObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(2, argv))));
    bitmap->SetBitmap(store);
    return reinterpret_cast<ScriptObject*>(bitmap);
}

void DisplacementMapFilter_setMapBitmap(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    CheckNull(core, value, "mapBitmap");
    BitmapDataObject* bitmap = BitmapDataObject::FromObject(reinterpret_cast<ZvmObject*>(value));
    if (bitmap == nullptr || bitmap->bitmap() == nullptr || !bitmap->bitmap()->HasContent())
        Top(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, BitmapDataObject::kInvalidBitmapError);
    Displacement(self)->SetMap(bitmap->bitmap());
}

ScriptObject* DisplacementMapFilter_getMapPoint(ZvmCore* core, ScriptObject* self) {
    const DisplacementMapBitmapFilter& f = Displacement(self)->filter();
    return PlayerCoreOf(core)->toplevel()->CreatePoint(f.mapPointX, f.mapPointY);
}

void DisplacementMapFilter_setMapPoint(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    CheckNull(core, value, "mapPoint");
    // Reading x and y may run script; the filter is looked at only afterwards.
    const SPOINT point = BitmapPointArgument(core, value);
    DisplacementMapBitmapFilter& f = Displacement(self)->filter();
    f.mapPointX = point.x;
    f.mapPointY = point.y;
}

uint32_t DisplacementMapFilter_getComponentX(ZvmCore*, ScriptObject* self) {
    return Displacement(self)->filter().componentX;
}
void DisplacementMapFilter_setComponentX(ZvmCore*, ScriptObject* self, uint32_t value) {
    DisplacementMapBitmapFilter& f = Displacement(self)->filter();
    f.SetComponents(value, f.componentY);
}
uint32_t DisplacementMapFilter_getComponentY(ZvmCore*, ScriptObject* self) {
    return Displacement(self)->filter().componentY;
}
void DisplacementMapFilter_setComponentY(ZvmCore*, ScriptObject* self, uint32_t value) {
    DisplacementMapBitmapFilter& f = Displacement(self)->filter();
    f.SetComponents(f.componentX, value);
}
double DisplacementMapFilter_getScaleX(ZvmCore*, ScriptObject* self) { return Displacement(self)->filter().scaleX; }
void DisplacementMapFilter_setScaleX(ZvmCore*, ScriptObject* self, double value) {
    Displacement(self)->filter().scaleX = ClampDisplacementScale(value);
}
double DisplacementMapFilter_getScaleY(ZvmCore*, ScriptObject* self) { return Displacement(self)->filter().scaleY; }
void DisplacementMapFilter_setScaleY(ZvmCore*, ScriptObject* self, double value) {
    Displacement(self)->filter().scaleY = ClampDisplacementScale(value);
}

String* DisplacementMapFilter_getMode(ZvmCore* core, ScriptObject* self) {
    const int32_t mode = Displacement(self)->filter().mode;
    const bool known = mode >= DisplacementMapBitmapFilter::kClamp && mode <= DisplacementMapBitmapFilter::kColor;
    return core->internConstantString(
        DisplacementMapBitmapFilter::ModeName(known ? mode : DisplacementMapBitmapFilter::kWrap));
}

// The four names exactly; any other raises ArgumentError 2008.
void DisplacementMapFilter_setMode(ZvmCore* core, ScriptObject* self, String* value) {
    CheckNull(core, value, "mode");
    static constexpr int32_t kModes[] = {DisplacementMapBitmapFilter::kWrap, DisplacementMapBitmapFilter::kClamp,
                                         DisplacementMapBitmapFilter::kIgnore, DisplacementMapBitmapFilter::kColor};
    for (int32_t mode : kModes) {
        if (value->equalsLatin1(DisplacementMapBitmapFilter::ModeName(mode))) {
            Displacement(self)->filter().mode = mode;
            return;
        }
    }
    Top(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, PlayerToplevel::kInvalidEnumError);
}

uint32_t DisplacementMapFilter_getColor(ZvmCore*, ScriptObject* self) {
    return Displacement(self)->filter().color & 0x00FFFFFFu;
}
void DisplacementMapFilter_setColor(ZvmCore*, ScriptObject* self, uint32_t value) {
    uint32_t& color = Displacement(self)->filter().color;
    color = WithRgb(color, value);
}
double DisplacementMapFilter_getAlpha(ZvmCore*, ScriptObject* self) {
    return AlphaOf(Displacement(self)->filter().color);
}
void DisplacementMapFilter_setAlpha(ZvmCore*, ScriptObject* self, double value) {
    uint32_t& color = Displacement(self)->filter().color;
    color = WithAlpha(color, value);
}

ScriptObject* ShaderFilter_getShader(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(reinterpret_cast<ShaderFilterObject*>(self)->shader());
}
void ShaderFilter_setShader(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    reinterpret_cast<ShaderFilterObject*>(self)->SetShader(reinterpret_cast<ZvmObject*>(value));
}

// The extensions as a Rectangle: x and y the left and top ones, width and height reaching the
// right and bottom ones.
ScriptObject* ShaderFilter_getExtendBy(ZvmCore* core, ScriptObject* self) {
    const int32_t* e = reinterpret_cast<ShaderFilterObject*>(self)->filter().extension;
    const int32_t left = e[0], right = e[1], top = e[2], bottom = e[3];
    return PlayerCoreOf(core)->toplevel()->CreateRectangleFromBounds(left, top, right, bottom);
}

void ShaderFilter_setExtendBy(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    int32_t edges[4] = {0, 0, 0, 0};
    if (value != nullptr) {
        // Reading the rectangle may run script; the filter is written only afterwards.
        const IntRect r = RectangleToIntRect(Top(core), reinterpret_cast<ZvmObject*>(value));
        if (r.xmin < 0 || r.xmax < 0 || r.ymin < 0 || r.ymax < 0)
            Top(core)->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, 2006);
        edges[0] = r.xmin, edges[1] = r.xmax, edges[2] = r.ymin, edges[3] = r.ymax;
    }
    int32_t* e = reinterpret_cast<ShaderFilterObject*>(self)->filter().extension;
    for (int32_t i = 0; i < 4; ++i) e[i] = edges[i];
}

// Each class's natives are its own; the shadow family's share one body per property.
#define ZVMGLUE_FORWARD_ACCESSOR(Class, Prop, Shared, SharedProp, Type)                                                \
    Type Class##_get##Prop(ZvmCore* core, ScriptObject* self) { return Shared##_get##SharedProp(core, self); }         \
    void Class##_set##Prop(ZvmCore* core, ScriptObject* self, Type value) {                                            \
        Shared##_set##SharedProp(core, self, value);                                                                   \
    }

ZVMGLUE_FORWARD_ACCESSOR(BevelFilter, Distance, Shadow, Distance, double)
ZVMGLUE_FORWARD_ACCESSOR(BevelFilter, Angle, Shadow, Angle, double)
ZVMGLUE_FORWARD_ACCESSOR(BevelFilter, BlurX, Shadow, BlurX, double)
ZVMGLUE_FORWARD_ACCESSOR(BevelFilter, BlurY, Shadow, BlurY, double)
ZVMGLUE_FORWARD_ACCESSOR(BevelFilter, Strength, Shadow, Strength, double)
ZVMGLUE_FORWARD_ACCESSOR(BevelFilter, Quality, Shadow, Quality, int32_t)
ZVMGLUE_FORWARD_ACCESSOR(BevelFilter, Type, Shadow, Type, String*)
ZVMGLUE_FORWARD_ACCESSOR(BevelFilter, Knockout, Shadow, Knockout, bool)
ZVMGLUE_FORWARD_ACCESSOR(BevelFilter, HighlightColor, Shadow, Color, uint32_t)
ZVMGLUE_FORWARD_ACCESSOR(BevelFilter, HighlightAlpha, Shadow, Alpha, double)
ZVMGLUE_FORWARD_ACCESSOR(BevelFilter, ShadowColor, Shadow, ShadowColor, uint32_t)
ZVMGLUE_FORWARD_ACCESSOR(BevelFilter, ShadowAlpha, Shadow, ShadowAlpha, double)
ZVMGLUE_FORWARD_ACCESSOR(GradientGlowFilter, Distance, Shadow, Distance, double)
ZVMGLUE_FORWARD_ACCESSOR(GradientGlowFilter, Angle, Shadow, Angle, double)
ZVMGLUE_FORWARD_ACCESSOR(GradientGlowFilter, BlurX, Shadow, BlurX, double)
ZVMGLUE_FORWARD_ACCESSOR(GradientGlowFilter, BlurY, Shadow, BlurY, double)
ZVMGLUE_FORWARD_ACCESSOR(GradientGlowFilter, Strength, Shadow, Strength, double)
ZVMGLUE_FORWARD_ACCESSOR(GradientGlowFilter, Quality, Shadow, Quality, int32_t)
ZVMGLUE_FORWARD_ACCESSOR(GradientGlowFilter, Type, Shadow, Type, String*)
ZVMGLUE_FORWARD_ACCESSOR(GradientGlowFilter, Knockout, Shadow, Knockout, bool)
ZVMGLUE_FORWARD_ACCESSOR(GradientGlowFilter, Colors, Gradient, Colors, ScriptObject*)
ZVMGLUE_FORWARD_ACCESSOR(GradientGlowFilter, Alphas, Gradient, Alphas, ScriptObject*)
ZVMGLUE_FORWARD_ACCESSOR(GradientGlowFilter, Ratios, Gradient, Ratios, ScriptObject*)
ZVMGLUE_FORWARD_ACCESSOR(GradientBevelFilter, Distance, Shadow, Distance, double)
ZVMGLUE_FORWARD_ACCESSOR(GradientBevelFilter, Angle, Shadow, Angle, double)
ZVMGLUE_FORWARD_ACCESSOR(GradientBevelFilter, BlurX, Shadow, BlurX, double)
ZVMGLUE_FORWARD_ACCESSOR(GradientBevelFilter, BlurY, Shadow, BlurY, double)
ZVMGLUE_FORWARD_ACCESSOR(GradientBevelFilter, Strength, Shadow, Strength, double)
ZVMGLUE_FORWARD_ACCESSOR(GradientBevelFilter, Quality, Shadow, Quality, int32_t)
ZVMGLUE_FORWARD_ACCESSOR(GradientBevelFilter, Type, Shadow, Type, String*)
ZVMGLUE_FORWARD_ACCESSOR(GradientBevelFilter, Knockout, Shadow, Knockout, bool)
ZVMGLUE_FORWARD_ACCESSOR(GradientBevelFilter, Colors, Gradient, Colors, ScriptObject*)
ZVMGLUE_FORWARD_ACCESSOR(GradientBevelFilter, Alphas, Gradient, Alphas, ScriptObject*)
ZVMGLUE_FORWARD_ACCESSOR(GradientBevelFilter, Ratios, Gradient, Ratios, ScriptObject*)

}  // namespace zvmglue
