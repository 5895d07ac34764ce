#include "vm/jit/JitCompiler.h"

#include "vm/core/MethodInfo.h"
#include "vm/core/ZvmCore.h"
#include "vm/exec/ExecManager.h"
#include "vm/jit/AssemblyListener.h"
#include "vm/jit/InvokerCompiler.h"
#include "vm/lir/LirBackwardReader.h"
#include "vm/x64/NativeAssembler.h"

namespace {

// Blinding keys from the execution manager's pool of system random values.
class PooledKeySource : public BlindingKeySource {
public:
    explicit PooledKeySource(JitRandomSource* random) : m_random(random) {}
    uint32_t nextRandom() override { return m_random->nextPooled(); }

private:
    JitRandomSource* m_random;
};

}  // namespace

JitCompiler::JitCompiler(ZvmCore* core) : m_core(core) {}

JitCompiler::~JitCompiler() {
    for (CodeBlockList& list : m_lists) m_code.freeAll(list);
}

MethodTranslator* JitCompiler::newTranslator(MethodInfo* method, MethodSignature* signature, Toplevel*, OsrState* osr) {
    LirConfig config = LirConfig::fromJitFlags(m_core->vmConfig().jitFlags);
    config.inlineArrayElements = m_core->vmConfig().inlineArrayElements;
    config.inlineVectorElements = m_core->vmConfig().inlineVectorElements;
    config.inlineIntegerFastPaths = m_core->vmConfig().inlineIntegerFastPaths;
    auto* translator = new CompilingTranslator(this, method, signature, config);
    // The prologue of the code takes a running loop over from the interpreter.
    if (osr != nullptr) translator->setOsrEntry(osr);
    return translator;
}

bool JitCompiler::qualifiesForInvoker(MethodInfo* method, MethodSignature* signature) {
    return InvokerCompiler::qualifies(method, signature);
}

MethodInfo::Invoker JitCompiler::compileInvoker(MethodInfo* method, MethodSignature* signature) {
    InvokerCompiler compiler(this, m_core, method, signature);
    return compiler.compile();
}

const uint8_t* JitCompiler::assemble(MethodInfo* method, LirChunkBuffer& buffer, bool blind,
                                     const std::chrono::steady_clock::time_point* translationStarted) {
    ExecManager* manager = ExecManager::fromCore(m_core);
    JitRandomSource* random = manager != nullptr ? &manager->random() : nullptr;
    if (blind && random == nullptr) return nullptr;  // no keys: hardened code cannot be made
    JitArena tables;
    LirUnit unit;
    unit.buffer = &buffer;
    NativeConfig config;
    config.blindConstants = blind;
    NativeAssembler assembler(m_code, m_codeData, tables, config);
    PooledKeySource keys(random);
    assembler.setRandomSource(blind ? &keys : nullptr);
    assembler.startUnit(unit);
    LirBackwardReader reader(buffer);
    assembler.generateUnit(unit, reader);
    CodeBlockList* list = assembler.finishUnit(unit);
    if (list == nullptr) return nullptr;
    m_lists.push_back(*list);
    m_code.flushICache(*list);
    uint64_t bytes = 0;
    for (CodeBlock* block = list->head; block != nullptr; block = block->next) bytes += block->size();
    {
        std::lock_guard<std::mutex> hold(m_statisticsLock);
        JitStatistics& figures = m_statistics[method != nullptr ? method->pool() : nullptr];
        figures.codeBytes += bytes;
        if (translationStarted != nullptr) {
            ++figures.methods;
            figures.compileNanoseconds +=
                static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - *translationStarted)
                                          .count());
        } else {
            ++figures.thunks;
        }
    }
    const uint8_t* start = NativeAssembler::codeAddress(unit);
    // The listener runs after the code is in place and executable; nothing is held around it.
    if (m_listener != nullptr) m_listener->codeAssembled(method, start);
    return start;
}

const uint8_t* JitCompiler::codeBlockEnd(const uint8_t* address) const {
    for (const CodeBlockList& list : m_lists) {
        for (CodeBlock* block = list.head; block != nullptr; block = block->next) {
            if (address >= block->start() && address < block->end) return block->end;
        }
    }
    return nullptr;
}

JitStatistics JitCompiler::statistics(const AbcPool* pool) const {
    std::lock_guard<std::mutex> hold(m_statisticsLock);
    if (pool != nullptr) {
        auto found = m_statistics.find(pool);
        return found != m_statistics.end() ? found->second : JitStatistics{};
    }
    JitStatistics all;
    for (const auto& [key, figures] : m_statistics) {
        all.methods += figures.methods;
        all.thunks += figures.thunks;
        all.compileNanoseconds += figures.compileNanoseconds;
        all.codeBytes += figures.codeBytes;
    }
    return all;
}

CompilingTranslator::CompilingTranslator(JitCompiler* compiler, MethodInfo* method, MethodSignature* signature,
                                         const LirConfig& config)
    : LirTranslator(method, signature, config), m_compiler(compiler), m_compiledMethod(method),
      m_blind(config.blindConstants), m_started(std::chrono::steady_clock::now()) {}

MethodInfo::NativeEntry CompilingTranslator::finishedCode() {
    const LirChunkBuffer* buffer = unit();
    if (buffer == nullptr) return nullptr;
    const uint8_t* code =
        m_compiler->assemble(m_compiledMethod, *const_cast<LirChunkBuffer*>(buffer), m_blind, &m_started);
    return code != nullptr ? reinterpret_cast<MethodInfo::NativeEntry>(const_cast<uint8_t*>(code)) : nullptr;
}
