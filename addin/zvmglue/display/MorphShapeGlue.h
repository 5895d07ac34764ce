#pragma once
// The class objects of MorphShape (made only by the timeline: script construction is refused)
// and of the authoring tool's XMLUI (every call refused with IllegalOperationError 2013).

#include "zvmglue/host/StaticsOnlyClass.h"

// Script's construction is refused by the class's creator; the timeline's goes through
// createInstanceProc with the placed node waiting to be adopted.
class MorphShapeClass final : public ClassClosure {
public:
    explicit MorphShapeClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class XMLUIClass final : public StaticsOnlyClass {
public:
    static constexpr int32_t kAuthoringOnlyError = 2013;
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};
