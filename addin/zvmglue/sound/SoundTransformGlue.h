#pragma once
// SoundTransform: a volume and a two-by-two channel mix as doubles, and their conversion to and
// from the player's integer record in percent that the sound classes apply.

#include <cstdint>

#include "core/sndmix/SoundXform.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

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

// The player's record in percent: its lr is the right input's share of the left output (the
// script's rightToLeft), its rl the left input's share of the right output (leftToRight).
// Each figure times 100, toward zero (NaN as 0, beyond the int range at its end).
void ToSoundTransformRecord(const SoundTransformObject* object, SoundXform* record);
// Each percent over 100.
void FromSoundTransformRecord(SoundTransformObject* object, const SoundXform& record);
