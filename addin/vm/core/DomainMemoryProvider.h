#pragma once
// The byte array behind domain memory as a domain environment sees it: it accepts or refuses an
// environment as a subscriber and reports its buffer to each subscriber whenever the buffer
// moves or changes size (DomainEnv::notifyMemoryChanged). The builtin ByteArray implements it.

#include "vm/memory/RCObject.h"

class DomainEnv;

class DomainMemoryProvider : public zvm::RCObject {
public:
    // False refuses the subscription; on success the provider reports its buffer at once.
    virtual bool addSubscriber(DomainEnv* env) = 0;
    virtual void removeSubscriber(DomainEnv* env) = 0;
};
