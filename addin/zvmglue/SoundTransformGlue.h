#pragma once
// SoundTransform: a volume and a two-by-two channel mix as doubles, and their conversion to and
// from the player's integer record in percent that the sound classes apply.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

// The player's sound-transform record: percent, 100 is 1.0, in this order.
struct SoundTransformRecord {
    int32_t volume = 100;
    int32_t leftToLeft = 100;
    int32_t rightToLeft = 0;
    int32_t leftToRight = 0;
    int32_t rightToRight = 100;
};

class SoundTransformObject final : public ZvmObject {
public:
    SoundTransformObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    ~SoundTransformObject() override;

    double volume = 0;
    double leftToLeft = 0;
    double leftToRight = 0;
    double rightToRight = 0;
    double rightToLeft = 0;
};

class SoundTransformClass final : public ClassClosure {
public:
    explicit SoundTransformClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// Each figure times 100, toward zero (NaN as 0, beyond the int range at its end).
void ToSoundTransformRecord(const SoundTransformObject* object, SoundTransformRecord* record);
// Each percent over 100.
void FromSoundTransformRecord(SoundTransformObject* object, const SoundTransformRecord& record);
