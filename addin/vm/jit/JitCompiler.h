#pragma once
// The execution manager's compiler: methods through the LIR translator and the x86-64 back end,
// and invoker thunks (InvokerCompiler). The compiler owns the code blocks of everything it
// compiled; they are given back when it is deleted, so it must outlive every call into that code.

#include "vm/exec/MethodCompiler.h"
#include "vm/jit/LirTranslator.h"
#include "vm/lir/CodeBlockAllocator.h"

#include <cstdint>
#include <vector>

class AssemblyListener;
class ZvmCore;

class JitCompiler : public MethodCompiler {
public:
    explicit JitCompiler(ZvmCore* core);
    ~JitCompiler() override;
    JitCompiler(const JitCompiler&) = delete;
    JitCompiler& operator=(const JitCompiler&) = delete;

    MethodTranslator* newTranslator(MethodInfo* method, MethodSignature* signature, Toplevel* toplevel,
                                    OsrState* osr) override;
    bool qualifiesForInvoker(MethodInfo* method, MethodSignature* signature) override;
    MethodInfo::Invoker compileInvoker(MethodInfo* method, MethodSignature* signature) override;

    // Not owned; null: nobody is told.
    void setListener(AssemblyListener* listener) { m_listener = listener; }

    // Assembles a finished unit into this compiler's code blocks: the entry, or null when the back
    // end refused it. blind: constants from the code are disguised (hardening).
    const uint8_t* assemble(MethodInfo* method, LirChunkBuffer& buffer, bool blind);

    const CodeBlockAllocator& codeBlocks() const { return m_code; }
    // The end of the code block of this compiler's that holds address; null when none does.
    const uint8_t* codeBlockEnd(const uint8_t* address) const;

private:
    ZvmCore* m_core;
    AssemblyListener* m_listener = nullptr;
    CodeBlockAllocator m_code;
    std::vector<CodeBlockList> m_lists;  // one per assembled unit
};

// The translator whose finished unit goes through the back end.
class CompilingTranslator : public LirTranslator {
public:
    CompilingTranslator(JitCompiler* compiler, MethodInfo* method, MethodSignature* signature,
                        const LirConfig& config);
    MethodInfo::NativeEntry finishedCode() override;

private:
    JitCompiler* m_compiler;
    MethodInfo* m_compiledMethod;
    bool m_blind;
};
