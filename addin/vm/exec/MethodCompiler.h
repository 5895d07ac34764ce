#pragma once
// The execution manager's view of the compiler: a translator per method, driven by the verifier
// as its code writer and asked for the finished code, and invoker thunks for native and compiled
// methods.

#include "vm/core/MethodInfo.h"
#include "vm/exec/CodeWriter.h"

class MethodSignature;
class Toplevel;
struct OsrState;

class MethodTranslator : public NullCodeWriter {
public:
    ~MethodTranslator() override;
    // The code after a verification that accepted the method; null when it could not be made.
    virtual MethodInfo::NativeEntry finishedCode() = 0;
};

class MethodCompiler {
public:
    virtual ~MethodCompiler();
    // A translator for the method (deleted by the caller); osr is null for a compilation before the
    // first run.
    virtual MethodTranslator* newTranslator(MethodInfo* method, MethodSignature* signature, Toplevel* toplevel,
                                            OsrState* osr) = 0;
    // Whether a compiled invoker thunk is worth making for the method.
    virtual bool qualifiesForInvoker(MethodInfo* method, MethodSignature* signature) = 0;
    // Null when none could be made.
    virtual MethodInfo::Invoker compileInvoker(MethodInfo* method, MethodSignature* signature) = 0;
};
