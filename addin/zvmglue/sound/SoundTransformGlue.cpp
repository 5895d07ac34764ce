// SoundTransform's class object, its fields and the record conversions.
#include "zvmglue/sound/SoundTransformGlue.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/video/NetStream.h"
#include "zvmglue/medianet/NetStreamGlue.h"
#include "zvmglue/medianet/ScriptConnection.h"
#include "zvmglueNatives.h"

namespace {

int32_t ToPercent(double value) {
    // The fields take any Number: a NaN or huge figure must not reach an undefined conversion.
    double scaled = std::trunc(value * 100);
    if (std::isnan(scaled)) return 0;
    if (scaled >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (scaled <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

SoundTransformObject* Transform(ScriptObject* self) { return reinterpret_cast<SoundTransformObject*>(self); }

}  // namespace

SoundTransformObject::~SoundTransformObject() {
    volume = 0;
    leftToLeft = 0;
    leftToRight = 0;
    rightToRight = 0;
    rightToLeft = 0;
}

SoundTransformClass::SoundTransformClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* SoundTransformClass::create(VTable* cvtable) { return createNative<SoundTransformClass>(cvtable); }

ZvmObject* SoundTransformClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<SoundTransformObject>(cls);
}

void ToSoundTransformRecord(const SoundTransformObject* object, SoundXform* record) {
    record->volume = ToPercent(object->volume);
    record->ll = ToPercent(object->leftToLeft);
    record->lr = ToPercent(object->rightToLeft);
    record->rl = ToPercent(object->leftToRight);
    record->rr = ToPercent(object->rightToRight);
}

void FromSoundTransformRecord(SoundTransformObject* object, const SoundXform& record) {
    object->volume = record.volume / 100.0;
    object->leftToLeft = record.ll / 100.0;
    object->rightToLeft = record.lr / 100.0;
    object->leftToRight = record.rl / 100.0;
    object->rightToRight = record.rr / 100.0;
}

namespace zvmglue {

double SoundTransform_getVolume(ZvmCore*, ScriptObject* self) { return Transform(self)->volume; }
void SoundTransform_setVolume(ZvmCore*, ScriptObject* self, double value) { Transform(self)->volume = value; }
double SoundTransform_getLeftToLeft(ZvmCore*, ScriptObject* self) { return Transform(self)->leftToLeft; }
void SoundTransform_setLeftToLeft(ZvmCore*, ScriptObject* self, double value) { Transform(self)->leftToLeft = value; }
double SoundTransform_getLeftToRight(ZvmCore*, ScriptObject* self) { return Transform(self)->leftToRight; }
void SoundTransform_setLeftToRight(ZvmCore*, ScriptObject* self, double value) { Transform(self)->leftToRight = value; }
double SoundTransform_getRightToRight(ZvmCore*, ScriptObject* self) { return Transform(self)->rightToRight; }
void SoundTransform_setRightToRight(ZvmCore*, ScriptObject* self, double value) {
    Transform(self)->rightToRight = value;
}
double SoundTransform_getRightToLeft(ZvmCore*, ScriptObject* self) { return Transform(self)->rightToLeft; }
void SoundTransform_setRightToLeft(ZvmCore*, ScriptObject* self, double value) { Transform(self)->rightToLeft = value; }

// NetStream's soundTransform: a stream that was never given one plays untransformed.
void NetStream__getTransform(ZvmCore*, ScriptObject* self, ScriptObject* transform) {
    NetStream* s = NetStreamForCall(self);
    if (transform == nullptr) return;
    const SoundXform record = s != nullptr && s->soundTransform ? *s->soundTransform : SoundXform{};
    FromSoundTransformRecord(Transform(transform), record);
}

void NetStream__setTransform(ZvmCore*, ScriptObject* self, ScriptObject* transform) {
    NetStream* s = NetStreamForCall(self);
    if (s == nullptr || transform == nullptr) return;
    SoundXform record;
    ToSoundTransformRecord(Transform(transform), &record);
    s->SetSoundTransform(record);
}

}  // namespace zvmglue
