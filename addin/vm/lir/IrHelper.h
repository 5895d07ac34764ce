#pragma once
// Sequences the translator and the invoker compiler write often, into the head of their chain.
// The atom conversions and typed frame accesses join these with the translator, which knows the
// types and the conversion helpers.

#include "vm/lir/HelperSignature.h"
#include "vm/lir/LirStage.h"

#include <cstdint>

class IrHelper {
public:
    explicit IrHelper(LirStage& head) : m_head(head) {}

    // A call with the arguments in source order; the record holds them last first.
    template <class... Arguments>
    LirIns* callHelper(const HelperSignature* descriptor, Arguments*... arguments) {
        static_assert(sizeof...(Arguments) <= kHelperMaxArguments, "a helper takes at most eight arguments");
        LirIns* inOrder[sizeof...(Arguments) + 1] = {arguments..., nullptr};
        LirIns* reversed[sizeof...(Arguments) + 1] = {};
        for (unsigned i = 0; i < sizeof...(Arguments); ++i) {
            reversed[i] = inOrder[sizeof...(Arguments) - 1 - i];
        }
        return m_head.putCall(descriptor, reversed);
    }
    // Start, then the five callee-saved registers as parameters 0-4 of kind 1.
    void emitPrologueParams();
    // A stack block is kept reserved to the end by a keep instruction; other values are given back.
    LirIns* keepAlive(LirIns* ins);
    // Every parameter takes 8 bytes.
    static uint32_t argSize(const HelperSignature*, unsigned) { return 8; }

private:
    LirStage& m_head;
};
