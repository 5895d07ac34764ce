// The filter classes' class objects and property natives.
#include "zvmglue/FilterGlue.h"

#include "core/bmpfilters/PixelHelpers.h"
#include "vm/core/Exception.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/FilterProperties.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

BlurBitmapFilter& Blur(ScriptObject* self) { return reinterpret_cast<BlurFilterObject*>(self)->filter(); }

// The shadow family's natives reach their filter through GetFilter.
ShadowBitmapFilter& Shadow(ScriptObject* self) {
    return *static_cast<ShadowBitmapFilter*>(reinterpret_cast<BitmapFilterObject*>(self)->GetFilter());
}

}  // namespace

BitmapFilterClass::BitmapFilterClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* BitmapFilterClass::create(VTable* cvtable) { return createNative<BitmapFilterClass>(cvtable); }
ZvmObject* BitmapFilterClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<BitmapFilterObject>(cls);
}

BlurFilterClass::BlurFilterClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* BlurFilterClass::create(VTable* cvtable) { return createNative<BlurFilterClass>(cvtable); }
ZvmObject* BlurFilterClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<BlurFilterObject>(cls); }

DropShadowFilterClass::DropShadowFilterClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* DropShadowFilterClass::create(VTable* cvtable) { return createNative<DropShadowFilterClass>(cvtable); }
ZvmObject* DropShadowFilterClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<DropShadowFilterObject>(cls);
}

GlowFilterClass::GlowFilterClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* GlowFilterClass::create(VTable* cvtable) { return createNative<GlowFilterClass>(cvtable); }
ZvmObject* GlowFilterClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<GlowFilterObject>(cls); }

ColorMatrixFilterClass::ColorMatrixFilterClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* ColorMatrixFilterClass::create(VTable* cvtable) { return createNative<ColorMatrixFilterClass>(cvtable); }
ZvmObject* ColorMatrixFilterClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<ColorMatrixFilterObject>(cls);
}

namespace zvmglue {

ScriptObject* ColorMatrixFilter_getMatrix(ZvmCore* core, ScriptObject* self) {
    ColorMatrixBitmapFilter& filter = reinterpret_cast<ColorMatrixFilterObject*>(self)->filter();
    Atom values[20];
    for (int32_t i = 0; i < 20; ++i) values[i] = core->doubleToAtom(filter.matrix[i]);
    ClassClosure* arrays = PlayerCoreOf(core)->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    return reinterpret_cast<ScriptObject*>(ArrayClass::newArrayFromAtoms(arrays, values, 20));
}

// The 20 numbers of an Array (missing ones 0); the busy flag keeps a conversion that runs script
// from re-entering the setter.
void ColorMatrixFilter_setMatrix(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    PlayerToplevel* top = PlayerCoreOf(core)->toplevel();
    if (value == nullptr) top->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, 2007);
    ColorMatrixBitmapFilter& filter = reinterpret_cast<ColorMatrixFilterObject*>(self)->filter();
    if (filter.busy) return;
    auto* array = reinterpret_cast<ZvmObject*>(value)->asArrayObject();
    if (array == nullptr) top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, 2005);
    filter.busy = 1;
    float numbers[20];
    // A conversion that throws must not leave the setter closed for good.
    Exception* failure = nullptr;
    PlayerZvmCore::Guarded(
        core,
        [&] {
            uint32_t length = array->getLengthProperty();
            for (uint32_t i = 0; i < 20; ++i) {
                numbers[i] = i < length ? static_cast<float>(core->number(array->getUintProperty(i))) : 0.0f;
            }
        },
        [&](Exception* exception) { failure = exception; });
    if (failure != nullptr) {
        filter.busy = 0;
        core->throwException(failure);
    }
    for (int32_t i = 0; i < 20; ++i) filter.matrix[i] = numbers[i];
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

}  // namespace zvmglue
