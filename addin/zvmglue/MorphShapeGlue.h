#pragma once
// The class objects of MorphShape (made only by the timeline: script construction is refused)
// and of the authoring tool's XMLUI (every call refused with IllegalOperationError 2013).

#include "zvmglue/StaticsOnlyClass.h"

class MorphShapeClass final : public StaticsOnlyClass {
public:
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};

class XMLUIClass final : public StaticsOnlyClass {
public:
    static constexpr int32_t kAuthoringOnlyError = 2013;
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};
