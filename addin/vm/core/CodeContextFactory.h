#pragma once
// The host's maker of code contexts: the ExecContext of the code that runs in a domain
// environment with the given compatibility flags. The host owns what it returns.

struct CompatFlags;
class DomainEnv;
class ExecContext;

class CodeContextFactory {
public:
    virtual ~CodeContextFactory() = default;
    virtual ExecContext* newCodeContext(DomainEnv* env, const CompatFlags* compat) = 0;
};
