#pragma once
// The execution manager's compiler: methods through the LIR translator and the x86-64 back end,
// and invoker thunks (InvokerCompiler). The compiler owns the code blocks of everything it
// compiled; they are given back when it is deleted, so it must outlive every call into that code.

#include "vm/exec/MethodCompiler.h"
#include "vm/jit/LirTranslator.h"
#include "vm/lir/CodeBlockAllocator.h"
#include "vm/lir/JitArena.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class AbcPool;
class AssemblyListener;
class ZvmCore;

// What the compiler made for the methods of one ABC pool (or of all pools): the method compiles
// (an on-stack replacement entry counts as one more), their time from the translator's making to
// the code in place (the verification the translation runs in, the translation and the back end),
// and the code bytes of those methods and of their invoker thunks.
struct JitStatistics {
    uint32_t methods = 0;
    uint32_t thunks = 0;
    uint64_t compileNanoseconds = 0;
    uint64_t codeBytes = 0;
};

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
    // end refused it. blind: constants from the code are disguised (hardening). translationStarted:
    // when the unit is a method's translation, the time it began (for the statistics); null for an
    // invoker thunk.
    const uint8_t* assemble(MethodInfo* method, LirChunkBuffer& buffer, bool blind,
                            const std::chrono::steady_clock::time_point* translationStarted = nullptr);

    const CodeBlockAllocator& codeBlocks() const { return m_code; }
    // The end of the code block of this compiler's that holds address; null when none does.
    const uint8_t* codeBlockEnd(const uint8_t* address) const;

    // The figures of the methods of one pool; of all pools when pool is null.
    JitStatistics statistics(const AbcPool* pool = nullptr) const;

private:
    ZvmCore* m_core;
    AssemblyListener* m_listener = nullptr;
    CodeBlockAllocator m_code;
    std::vector<CodeBlockList> m_lists;  // one per assembled unit
    // What compiled code reads besides its instructions (jump tables, vector constants): it lives
    // as long as the code does, not as long as one compilation.
    JitArena m_codeData;
    mutable std::mutex m_statisticsLock;  // guards m_statistics only; nothing is called under it
    std::map<const AbcPool*, JitStatistics> m_statistics;
};

// The translator whose finished unit goes through the back end.
class CompilingTranslator : public LirTranslator {
public:
    CompilingTranslator(JitCompiler* compiler, MethodInfo* method, MethodSignature* signature, const LirConfig& config);
    MethodInfo::NativeEntry finishedCode() override;

private:
    JitCompiler* m_compiler;
    MethodInfo* m_compiledMethod;
    bool m_blind;
    std::chrono::steady_clock::time_point m_started;
};
