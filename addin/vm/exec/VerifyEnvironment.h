#pragma once
// What the verifier needs of the object model beyond the types: the classes its errors are made
// from, the toplevel the pool's readers report through, and the ABC environment's method
// environments. The defaults stand until the toplevel and the method environments exist: errors
// are thrown through the engine with no class (the engine's error construction decides what the
// thrown value is), and every method of the pool counts as having an environment.

#include <cstdint>

class AbcPool;
struct CompatFlags;
class ErrorClass;
class ScopeTypeChain;
class Toplevel;
class Traits;
class ZvmCore;

class VerifyEnvironment {
public:
    // The builtin error classes the verifier throws, by their builtin class indexes.
    enum ErrorClass : int32_t {
        kReferenceError = 21,
        kTypeError = 24,
        kVerifyError = 26,
    };

    explicit VerifyEnvironment(ZvmCore* core) : m_core(core) {}
    virtual ~VerifyEnvironment();
    VerifyEnvironment(const VerifyEnvironment&) = delete;
    VerifyEnvironment& operator=(const VerifyEnvironment&) = delete;

    ZvmCore* core() const { return m_core; }
    // Null while there is no toplevel: the pool's own refusals then go to fatalVmError.
    virtual Toplevel* toplevel();
    // The class object errors of the kind are constructed from.
    virtual ::ErrorClass* errorClass(ErrorClass kind);
    // Whether the ABC environment has an environment for method methodIndex of the pool.
    virtual bool hasMethodEnv(AbcPool* pool, uint32_t methodIndex);
    // The scope a class, instance or activation type is declared in, recorded when the code
    // that creates it is verified; types keep none until the object model gives them the room.
    virtual ScopeTypeChain* declaringScopeOf(Traits* type);
    virtual void setDeclaringScope(Traits* type, ScopeTypeChain* scope);
    // The compatibility flags of the code being verified: the engine's default record here.
    virtual const CompatFlags& compatibility();

    [[noreturn]] void throwError(ErrorClass kind, int32_t errorId);
    [[noreturn]] void verifyError(int32_t errorId) { throwError(kVerifyError, errorId); }

private:
    ZvmCore* m_core;
};
