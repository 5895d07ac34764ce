#pragma once
// A script ByteArray serving as a domain's memory. The environments it takes are views of the
// array's storage, which tells each of them where the bytes are whenever they move or change
// length, so the memory instructions of interpreted and compiled code address the current bytes.

#include "vm/core/DomainMemoryProvider.h"
#include "vm/core/builtins/ByteArrayObject.h"

class ByteArrayMemoryProvider final : public DomainMemoryProvider {
public:
    explicit ByteArrayMemoryProvider(ByteArrayObject* array);

    ByteArrayObject* byteArray() const { return array; }
    // Refused below the storage's least view length.
    bool addSubscriber(DomainEnv* env) override;
    void removeSubscriber(DomainEnv* env) override;

#define BYTE_ARRAY_MEMORY_PROVIDER_FIELDS(F) F(zvm::RCMember<ByteArrayObject>, array)
    ZVM_GC_FIELDS(DomainMemoryProvider, BYTE_ARRAY_MEMORY_PROVIDER_FIELDS)
};
