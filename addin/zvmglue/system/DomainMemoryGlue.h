#pragma once
// The domain memory of a domain environment: a ByteArray that its memory instructions address,
// or the environment's built-in buffer.

class DomainEnv;
class ZvmCore;
class ZvmObject;

namespace zvmglue {

// The ByteArray the environment was given, or null while the built-in buffer serves.
ZvmObject* DomainMemoryOf(DomainEnv* env);
// Error 1504 for an array shorter than the minimum; null returns to the built-in buffer.
void SetDomainMemoryOf(ZvmCore* core, DomainEnv* env, ZvmObject* memory);

}  // namespace zvmglue
