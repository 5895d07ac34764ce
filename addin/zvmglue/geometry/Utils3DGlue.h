#pragma once
// Utils3D: static projections of vectors through a Matrix3D.

#include "zvmglue/host/StaticsOnlyClass.h"

class Utils3DClass final : public StaticsOnlyClass {
public:
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};
