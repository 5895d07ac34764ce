#pragma once
// The code contexts a test host hands the engine: one per domain environment asked for, unversioned,
// owned here and kept until the factory goes.

#include <memory>
#include <vector>

#include "vm/core/CodeContextFactory.h"
#include "vm/core/ZvmCore.h"

class TestCodeContexts : public CodeContextFactory {
public:
    ExecContext* newCodeContext(DomainEnv* env, const CompatFlags* compat) override {
        made.push_back(std::make_unique<ExecContext>(ExecContext{compat, ZvmCore::kUnversioned, env}));
        return made.back().get();
    }
    std::vector<std::unique_ptr<ExecContext>> made;
};
