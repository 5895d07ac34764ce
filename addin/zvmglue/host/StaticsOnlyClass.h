#pragma once
// The class object of a class that script cannot construct (statics only): constructing it is
// ArgumentError 2012. One named type per class, since the native tables size each class object
// by its own type.

#include "vm/core/ClassClosure.h"

class StaticsOnlyClass : public ClassClosure {
public:
    static constexpr int32_t kCannotInstantiate = 2012;
    explicit StaticsOnlyClass(VTable* cvtable);
    static ZvmObject* refuseInstance(ClassClosure* cls);
};

class CapabilitiesClass final : public StaticsOnlyClass {
public:
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};

class SystemClass final : public StaticsOnlyClass {
public:
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};

class FSCommandClass final : public StaticsOnlyClass {
public:
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};

class PlayerGlobalsClass final : public StaticsOnlyClass {
public:
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};

class SecurityClass final : public StaticsOnlyClass {
public:
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};

class TelemetryClass final : public StaticsOnlyClass {
public:
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};

class CustomActionsClass final : public StaticsOnlyClass {
public:
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};

class TraceClass final : public StaticsOnlyClass {
public:
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};
