#pragma once
// zorvel.automation.Configuration: what an automated test of a movie reads of the runtime's
// configuration. testAutomationConfiguration is the core globals' support report (the signed
// settings check's status, the extended line, then the signed settings text), interned;
// deviceConfiguration is always null and ignores what is set (both in script).
#include "zvmglue/host/StaticsOnlyClass.h"

class ConfigurationClass final : public StaticsOnlyClass {
public:
    using StaticsOnlyClass::StaticsOnlyClass;
    static ClassClosure* create(VTable* cvtable);
};
